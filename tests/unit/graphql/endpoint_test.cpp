// POST /graphql without sockets: request bodies through serveHTTP against an engine opened on a
// small workbook, each case with the status and the whole body it gets; then the create field's
// changes as the engine and the file hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "graphql/handler.h"
#include "graphql/resolvers.h"
#include "handler_fixture.h"
#include "json/reader.h"
#include "json/writer.h"

namespace gridmill::graphql {
namespace {

using excel::testing::SheetRows;
using excel::testing::TestWorkbook;

// email: the empty text in record 2, null in record 3 (its row ends after the name).
// score: the float 2.5 (cell text 2.50), the float one million, null.
const SheetRows kPeople = {
    {"id", "name", "email", "score"},
    {"1", "Ada", "ada@example.com", "2.50"},
    {"2", "Bob", "", "1e6"},
    {"3", "Cy"},
};
// Two columns named v: the record shows the rightmost.
const SheetRows kPairs = {{"k", "v", "v"}, {"1", "left", "right"}};

std::string queryBody(std::string_view query, std::string_view variables = {}) {
  std::string body = R"({"query":)";
  json::appendString(body, query);
  if (!variables.empty()) {
    body += R"(,"variables":)";
    body += variables;
  }
  return body + "}";
}

class GraphQLEndpoint : public testing::HandlerFixture {
 protected:
  GraphQLEndpoint() : HandlerFixture({{"people", kPeople}, {"pairs", kPairs}}) {}

  // The body of a 200 reply, without its final line feed.
  std::string answer(std::string body) {
    const http::Response response = post(std::move(body));
    EXPECT_EQ(response.wireStatus(), 200);
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    const std::string& text = response.body();
    if (text.empty() || text.back() != '\n') {
      ADD_FAILURE() << "no final line feed: " << text;
      return text;
    }
    return text.substr(0, text.size() - 1);
  }

  excel::Table& people() { return *book_.engine().getTable("people"); }
};

TEST_F(GraphQLEndpoint, ReadsAnswerWithSortedKeysAndTextForms) {
  struct Case {
    std::string body;
    std::string want;
  };
  const std::vector<Case> cases = {
      // The ID compares by text form: "2" finds the integer 2, "02" does not.
      {queryBody(R"({ get_people(id: "2") { score name id email } })"),
       R"({"data":{"get_people":{"email":"","id":"2","name":"Bob","score":"1e+06"}}})"},
      {queryBody(R"({ get_people(id: "02") { id } })"), R"({"data":{"get_people":null}})"},
      // Without an id, with the empty text or with null the get field gives null.
      {queryBody(R"({ get_people { id } })"), R"({"data":{"get_people":null}})"},
      {queryBody(R"({ get_people(id: "") { id } })"), R"({"data":{"get_people":null}})"},
      {queryBody(R"({ get_people(id: null) { id } })"), R"({"data":{"get_people":null}})"},
      {queryBody(R"(query($id: String) { get_people(id: $id) { id } })", R"({"id":null})"),
       R"({"data":{"get_people":null}})"},
      {queryBody(R"(query($id: String) { get_people(id: $id) { id } })", R"({"id":""})"),
       R"({"data":{"get_people":null}})"},
      // A variable's number takes the float text form: 3 gives "3".
      {queryBody(R"(query($id: String) { get_people(id: $id) { name } })", R"({"id":3})"),
       R"({"data":{"get_people":{"name":"Cy"}}})"},
      // Null and missing values read "<nil>" (escaped HTML-safe); floats take their text form.
      {queryBody(R"({ list_people { email score } })"),
       R"({"data":{"list_people":[{"email":"ada@example.com","score":"2.5"},)"
       R"({"email":"","score":"1e+06"},{"email":"\u003cnil\u003e","score":"\u003cnil\u003e"}]}})"},
      // Keys in byte order, not request order; aliases are response keys.
      {queryBody(R"({ list_pairs { v } get_pairs(id: "1") { k } })"),
       R"({"data":{"get_pairs":{"k":"1"},"list_pairs":[{"v":"right"}]}})"},
      {queryBody(R"({ b: get_people(id: "1") { n: name } a: get_people(id: "3") { name } })"),
       R"({"data":{"a":{"name":"Cy"},"b":{"n":"Ada"}}})"},
      {queryBody(R"({ __typename get_people(id: "1") { __typename } })"),
       R"({"data":{"__typename":"Query","get_people":{"__typename":"people"}}})"},
      // Member names match without regard to case; other members are ignored.
      {R"({"QUERY":"query A { get_pairs(id: \"1\") { v } } query B { tables }",)"
       R"("OperationName":"A","extra":[1]})",
       R"({"data":{"get_pairs":{"v":"right"}}})"},
      // Only the first JSON value of the body is read.
      {R"({"query":"{ get_pairs(id: \"1\") { k } }"} trailing)",
       R"({"data":{"get_pairs":{"k":"1"}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.body), c.want) << c.body;
}

TEST_F(GraphQLEndpoint, RequestFailuresAreGraphQLErrors) {
  struct Case {
    std::string body;
    std::string want;  // the whole body, or its beginning when it ends with "..."
  };
  const std::vector<Case> cases = {
      {"null",
       R"({"data":null,"errors":[{"message":"Must provide an operation.","locations":[]}]})"},
      {"{}", R"({"data":null,"errors":[{"message":"Must provide an operation.","locations":[]}]})"},
      {R"({"query":null,"operationName":null,"variables":null})",
       R"({"data":null,"errors":[{"message":"Must provide an operation.","locations":[]}]})"},
      {queryBody(R"(mutation { create_people(name: "x") { id } })"),
       R"({"data":null,"errors":[{"message":"Schema is not configured for mutations",)"
       R"("locations":[]}]})"},
      {queryBody(R"(subscription { tables })"),
       R"({"data":null,"errors":[{"message":"Schema is not configured for subscriptions",)"
       R"("locations":[]}]})"},
      {queryBody("query A { tables } query B { tables }"),
       R"({"data":null,"errors":[{"message":"Must provide operation name if query contains )"
       R"(multiple operations.","locations":[]}]})"},
      {R"({"query":"query A { tables }","operationName":"C"})",
       R"({"data":null,"errors":[{"message":"Unknown operation named \"C\".","locations":[]}]})"},
      {queryBody("{ tables"),
       R"({"data":null,"errors":[{"message":"Syntax Error GraphQL request (1:9) ...)"},
      {queryBody("{ nope }"),
       R"({"data":null,"errors":[{"message":"Cannot query field \"nope\" on type \"Query\"....)"},
      // Arguments written in the request must be string literals.
      {queryBody(R"({ create_people(name: 5) { id } })"), R"({"data":null,"errors":[...)"},
  };
  for (const Case& c : cases) {
    const std::string got = answer(c.body);
    const std::string_view want = c.want;
    if (want.ends_with("...")) {
      EXPECT_TRUE(got.starts_with(want.substr(0, want.size() - 3))) << c.body << "\n" << got;
    } else {
      EXPECT_EQ(got, c.want) << c.body;
    }
  }
  // None of the refused requests appended anything.
  EXPECT_EQ(people().rows().size(), 3u);
}

TEST_F(GraphQLEndpoint, UndecodableBodiesArePlainText400) {
  for (const std::string body :
       {"", "   ", "nope", "{", "[]", "5", R"("text")", "true", R"({"query":5})",
        R"({"query":["{ tables }"]})", R"({"variables":[]})", R"({"variables":"x"})",
        R"({"operationName":1})"}) {
    const http::Response response = post(body);
    EXPECT_EQ(response.wireStatus(), 400) << body;
    EXPECT_EQ(response.body(), "{\"error\":\"invalid JSON\"}\n") << body;
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8") << body;
    EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff") << body;
  }
}

TEST_F(GraphQLEndpoint, TablesListsTheTablesThatExistNow) {
  ASSERT_TRUE(book_.engine().createSheet("later"));
  ASSERT_TRUE(book_.engine().createTable("later", {"a"}, {}));
  const auto decoded = json::decode(answer(queryBody("{ tables }")));
  ASSERT_TRUE(decoded);
  std::vector<std::string> names;
  for (const Value& v : decoded->asObject().at("data").asObject().at("tables").asList())
    names.push_back(v.asText());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"later", "pairs", "people"}));
  // A table made after start-up has no fields until the next start.
  EXPECT_TRUE(answer(queryBody("{ list_later { a } }"))
                  .starts_with(R"({"data":null,"errors":[{"message":"Cannot query field )"
                               R"(\"list_later\" on type \"Query\".)"));
}

TEST_F(GraphQLEndpoint, CreateAppendsWithAutomaticIDAndWritesBack) {
  EXPECT_EQ(answer(queryBody(R"({ create_people(name: "Dee") { id name email } })")),
            R"({"data":{"create_people":{"email":"\u003cnil\u003e","id":"4","name":"Dee"}}})");
  ASSERT_EQ(people().rows().size(), 4u);
  const excel::Record& made = people().rows()[3];
  // The automatic ID is an integer, the given name a text, the omitted columns absent.
  ASSERT_NE(made.get(people(), "id"), nullptr);
  EXPECT_EQ(*made.get(people(), "id"), Value(int64_t{4}));
  EXPECT_EQ(*made.get(people(), "name"), Value("Dee"));
  EXPECT_EQ(made.get(people(), "email"), nullptr);
  EXPECT_EQ(made.get(people(), "score"), nullptr);

  // A given ID is stored as its text and found again by it; one another record holds is
  // refused, by its text form, with the field null.
  EXPECT_EQ(answer(queryBody(R"({ create_people(id: "7", name: "Eve") { id } })")),
            R"({"data":{"create_people":{"id":"7"}}})");
  EXPECT_EQ(*people().rows()[4].get(people(), "id"), Value("7"));
  EXPECT_EQ(answer(queryBody(R"({ get_people(id: "7") { name } })")),
            R"({"data":{"get_people":{"name":"Eve"}}})");
  EXPECT_EQ(answer(queryBody(R"({ create_people(id: "1") { id name } })")),
            R"({"data":{"create_people":null},"errors":[{"message":"a record with ID \"1\" )"
            R"(already exists","locations":[{"line":1,"column":3}],"path":["create_people"]}]})");
  // The automatic ID follows the largest ID, a text "7" included.
  EXPECT_EQ(answer(queryBody(R"({ create_people(name: "Fay") { id } })")),
            R"({"data":{"create_people":{"id":"8"}}})");

  const auto reloaded = book_.reload();
  ASSERT_NE(reloaded, nullptr);
  const excel::Table& stored = *reloaded->getTable("people");
  ASSERT_EQ(stored.rows().size(), 6u);
  EXPECT_EQ(*stored.rows()[3].get(stored, "id"), Value(int64_t{4}));
  EXPECT_EQ(*stored.rows()[3].get(stored, "name"), Value("Dee"));
  EXPECT_EQ(*stored.rows()[4].get(stored, "name"), Value("Eve"));
}

TEST_F(GraphQLEndpoint, AliasesCreateTwice) {
  EXPECT_EQ(answer(queryBody(R"({ b: create_people(name: "y") { id name } )"
                             R"(a: create_people(name: "x") { id name } })")),
            R"({"data":{"a":{"id":"4","name":"x"},"b":{"id":"5","name":"y"}}})");
  EXPECT_EQ(people().rows().size(), 5u);
  EXPECT_EQ(book_.reload()->getTable("people")->rows().size(), 5u);
}

TEST_F(GraphQLEndpoint, CreatesShareOneWriteBackWhoseFailureEachReports) {
  // The workbook path becomes a folder: the one write-back of the request fails.
  const std::string path = book_.path();
  std::filesystem::rename(path, path + ".saved");
  std::filesystem::create_directory(path);
  const std::string got =
      answer(queryBody(R"({ a: create_people(name: "x") { id } b: create_people(id: "1") { id } )"
                       R"(c: create_people(name: "y") { id } tables })"));
  std::filesystem::remove(path);
  std::filesystem::rename(path + ".saved", path);
  const auto decoded = json::decode(got);
  ASSERT_TRUE(decoded) << got;
  const Object& data = decoded->asObject().at("data").asObject();
  EXPECT_TRUE(data.at("a").isNull());
  EXPECT_TRUE(data.at("b").isNull());
  EXPECT_TRUE(data.at("c").isNull());
  EXPECT_TRUE(data.at("tables").isList());
  // Each create reports what it met: its own refusal, or the write-back's failure.
  std::vector<std::string> errors;
  for (const Value& e : decoded->asObject().at("errors").asList())
    errors.push_back(e.asObject().at("path").asList().front().asText() + ": " +
                     e.asObject().at("message").asText().substr(0, 16));
  EXPECT_EQ(errors, (std::vector<std::string>{"a: open for flush: ", "b: a record with ID",
                                              "c: open for flush: "}));
  // The records stay appended, and the next write-back stores them.
  ASSERT_EQ(people().size(), 5u);
  EXPECT_EQ(answer(queryBody(R"({ create_people(name: "z") { id } })")),
            R"({"data":{"create_people":{"id":"6"}}})");
  EXPECT_EQ(book_.reload()->getTable("people")->size(), 6u);
}

TEST_F(GraphQLEndpoint, VariablesOfEveryJSONTypeArriveAsTextForms) {
  const std::string query =
      R"(query($id: String, $name: String, $email: String, $score: String) {
           create_people(id: $id, name: $name, email: $email, score: $score) { id name email score }
         })";
  struct Case {
    std::string variables;
    std::string want;
  };
  const std::vector<Case> cases = {
      {R"({"id":30,"name":true,"email":[1,"x",null],"score":{"b":1.5,"a":false}})",
       R"({"id":"30","name":"true","email":"[1 x <nil>]","score":"map[a:false b:1.5]"})"},
      {R"({"id":1e6,"name":"Zoë","email":-0.5,"score":false})",
       R"({"id":"1e+06","name":"Zoë","email":"-0.5","score":"false"})"},
      // Null and missing variables count as not given: the automatic ID, absent columns.
      {R"({"id":null,"name":"x"})", R"({"id":"31","name":"x","email":"<nil>","score":"<nil>"})"},
  };
  for (const Case& c : cases) {
    const std::string got = answer(queryBody(query, c.variables));
    const auto decoded = json::decode(got);
    ASSERT_TRUE(decoded) << got;
    const auto want = json::decode(c.want);
    ASSERT_TRUE(want);
    EXPECT_EQ(json::encode(decoded->asObject().at("data").asObject().at("create_people")),
              json::encode(*want))
        << c.variables;
  }
  // Every stored value is a text, the automatic ID aside.
  const excel::Record& first = people().rows()[3];
  EXPECT_EQ(*first.get(people(), "id"), Value("30"));
  EXPECT_EQ(*first.get(people(), "name"), Value("true"));
  EXPECT_EQ(*people().rows()[5].get(people(), "id"), Value(int64_t{31}));
}

TEST_F(GraphQLEndpoint, DroppedAndEmptiedTables) {
  ASSERT_TRUE(book_.engine().dropSheet("pairs"));
  EXPECT_EQ(answer(queryBody(R"({ get_pairs(id: "1") { k } list_pairs { k } })")),
            R"({"data":{"get_pairs":null,"list_pairs":[]}})");
  // The failed field is null with its message, location and path; the others still resolve.
  EXPECT_EQ(answer(queryBody("{ tables\n  made: create_pairs(k: \"2\") { k } }")),
            R"({"data":{"made":null,"tables":["people"]},"errors":[{"message":)"
            R"("table not found: pairs","locations":[{"line":2,"column":3}],"path":["made"]}]})");

  // A table emptied in place appends a record without entries.
  ASSERT_TRUE(book_.engine().dropTable("people"));
  EXPECT_EQ(answer(queryBody(R"({ list_people { id } get_people(id: "1") { id } })")),
            R"({"data":{"get_people":null,"list_people":[]}})");
  EXPECT_EQ(answer(queryBody(R"({ create_people(id: "9", name: "x") { id } })")),
            R"({"data":{"create_people":{"id":"\u003cnil\u003e"}}})");
  EXPECT_EQ(answer(queryBody(R"({ list_people { name } })")),
            R"({"data":{"list_people":[{"name":"\u003cnil\u003e"}]}})");
}

TEST_F(GraphQLEndpoint, FailedWriteBackKeepsTheRecordAndReportsTheError) {
  std::filesystem::remove(book_.path());
  const std::string got = answer(queryBody(R"({ create_people(name: "Dee") { id } })"));
  EXPECT_TRUE(got.starts_with(R"({"data":{"create_people":null},"errors":[{"message":)"
                              R"("open for flush: )"))
      << got;
  EXPECT_TRUE(got.ends_with(R"(","locations":[{"line":1,"column":3}],"path":["create_people"]}]})"))
      << got;
  EXPECT_EQ(answer(queryBody(R"({ get_people(id: "4") { name } })")),
            R"({"data":{"get_people":{"name":"Dee"}}})");
}

TEST(GraphQLResolvers, ColumnOfAnythingButARecordHandleIsNull) {
  TestWorkbook book({{"people", kPeople}});
  excel::Engine& engine = book.engine();
  EXPECT_EQ(resolveColumn(engine, "people", "name", recordHandle(1)), Value("Bob"));
  EXPECT_EQ(resolveColumn(engine, "people", "nope", recordHandle(1)), Value("<nil>"));
  for (const Value& parent : {Value(), Value(int64_t{-1}), Value(int64_t{3}), Value("1"),
                              Value(1.0), Value(Object{{"name", Value("Ada")}}), Value(List{})}) {
    EXPECT_EQ(resolveColumn(engine, "people", "name", parent), Value()) << textForm(parent);
  }
  EXPECT_EQ(resolveColumn(engine, "gone", "name", recordHandle(0)), Value());
}

// The text resolver of a column answers with the request's lookups as without them (as
// resolveColumn), alone and together with the other columns of its table: texts, numbers in their
// text form, empty and missing cells, repeated column names, names of no column, tables that do
// not exist and parents of every kind.
TEST(GraphQLResolvers, ColumnTextIsTheColumnValue) {
  TestWorkbook book({{"people", kPeople}, {"pairs", kPairs}});
  excel::Engine& engine = book.engine();
  const excel::EngineLock lock(engine);
  const std::vector<std::pair<std::string, std::string>> columns = {
      {"people", "id"},   {"people", "name"}, {"people", "email"}, {"people", "score"},
      {"people", "nope"}, {"pairs", "v"},     {"pairs", "k"},      {"gone", "name"},
  };
  const std::vector<Value> parents = {recordHandle(0), recordHandle(1), recordHandle(2),
                                      recordHandle(3), Value(),         Value(int64_t{-1}),
                                      Value("1"),      Value(1.0),      Value(List{})};
  RequestContext context;
  for (size_t field = 0; field < columns.size(); ++field) {
    const auto& [table, column] = columns[field];
    for (const Value& parent : parents) {
      std::string scratch;
      const auto text = resolveColumnText(engine, table, column, field, parent, &context, scratch);
      EXPECT_EQ(text ? Value(*text) : Value(), resolveColumn(engine, table, column, parent))
          << table << "." << column << " of " << textForm(parent);
    }
  }
  EXPECT_EQ(resolveColumn(engine, "pairs", "v", recordHandle(0)), Value("right"));

  // The same columns as the fields of their table's type, resolved together: all of them, and
  // some in another order, with the request's lookups (those made above) and without.
  const std::vector<ColumnFields> types = {
      {"people", {"id", "name", "email", "score", "nope"}, 0},
      {"pairs", {"v", "k"}, 5},
      {"gone", {"name"}, 7},
  };
  for (const ColumnFields& type : types) {
    std::vector<uint32_t> all(type.columns.size());
    for (uint32_t at = 0; at < all.size(); ++at) all[at] = at;
    const std::vector<uint32_t> reversed(all.rbegin(), all.rend());
    for (const std::vector<uint32_t>& asked : {all, reversed, std::vector<uint32_t>{0}}) {
      for (void* with : {static_cast<void*>(&context), static_cast<void*>(nullptr)}) {
        for (const Value& parent : parents) {
          std::vector<std::optional<std::string_view>> texts(asked.size());
          std::vector<std::string> scratch(asked.size());
          resolveColumnTexts(engine, type, parent, with, asked, texts, scratch);
          for (size_t k = 0; k < asked.size(); ++k) {
            const std::string& column = type.columns[asked[k]];
            EXPECT_EQ(texts[k] ? Value(*texts[k]) : Value(),
                      resolveColumn(engine, type.table, column, parent))
                << type.table << "." << column << " of " << textForm(parent) << " together";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace gridmill::graphql
