// The SQL endpoint without sockets: request bodies through serveHTTP, with the role middleware in
// front, against an engine opened on a small workbook; each case is a sequence of statements and
// the status and body each one gets.
#include "api/sql_handler.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../excel/test_workbook.h"
#include "api/sql_exec.h"
#include "api/sql_exec_json.h"
#include "api/sql_lexer.h"
#include "auth/role.h"
#include "json/writer.h"

namespace gridmill::api {
namespace {

using excel::testing::SheetRows;
using excel::testing::TestWorkbook;

// note: record 1 holds the empty text, record 3 null (its row ends after the name).
// score: the float 2.5 (cell text 2.50), the integer 7, null, the float one million.
const SheetRows kPeople = {
    {"id", "name", "note", "score"}, {"1", "Ada", "", "2.50"}, {"2", "Bob", "x", "7"}, {"3", "Bob"},
    {"4", "Cy", "y", "1e6"},
};
const SheetRows kSolo = {{"a", "b"}, {"1", "2"}};

const std::string kR1 = R"({"id":1,"name":"Ada","note":"","score":2.5})";
const std::string kR2 = R"({"id":2,"name":"Bob","note":"x","score":7})";
const std::string kR3 = R"({"id":3,"name":"Bob","note":null,"score":null})";
const std::string kR4 = R"({"id":4,"name":"Cy","note":"y","score":1000000})";
const std::string kAll = "[" + kR1 + "," + kR2 + "," + kR3 + "," + kR4 + "]";

std::string queryBody(std::string_view query) {
  std::string body = R"({"query":)";
  json::appendString(body, query);
  return body + "}";
}

std::string repeated(std::string_view piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

class SQLEndpoint : public ::testing::Test {
 protected:
  SQLEndpoint()
      : book_({{"people", kPeople}, {"solo", kSolo}}),
        log_(*logger::newLogger(true, false, "")),
        handler_(newSQLHandler(book_.engine(), log_)) {}

  // POSTs a raw body with the role middleware in front (none: no role recorded).
  http::Response postBody(std::string body, std::optional<auth::Role> role = auth::RoleWriter) {
    http::Request request;
    request.method = "POST";
    request.path = "/api/sql";
    request.body = std::move(body);
    http::Handler serve = [this](http::Request& q, http::Response& s) { handler_.serveHTTP(q, s); };
    if (role) serve = auth::newHandler(*role).middleware()(serve);
    http::Response response;
    serve(request, response);
    // The lock is free again on every way out (a leak would hang here).
    { const excel::EngineLock lock(book_.engine()); }
    return response;
  }
  http::Response post(std::string_view query, std::optional<auth::Role> role = auth::RoleWriter) {
    return postBody(queryBody(query), role);
  }

  TestWorkbook book_;
  logger::Logger log_;
  SQLHandler handler_;
};

struct Step {
  std::string query;
  int status;
  std::string body;  // without the final line feed; empty: the reply has no body
};

struct StepCase {
  std::string name;
  std::vector<Step> steps;
};

void expectReply(const http::Response& response, const Step& s, const std::string& context) {
  EXPECT_EQ(response.status(), s.status) << context;
  EXPECT_EQ(response.header("Content-Type"), "application/json") << context;
  EXPECT_EQ(response.body(), s.body.empty() ? "" : s.body + "\n") << context;
}

TEST_F(SQLEndpoint, Select) {
  const std::vector<Step> steps = {
      {"SELECT * FROM people", 200, kAll},
      // Exactly one WHERE match is the record itself; none or several are a list.
      {"SELECT * FROM people WHERE id = 2", 200, kR2},
      {"SELECT * FROM people WHERE id = 99", 200, "[]"},
      {"SELECT * FROM people WHERE name = 'Bob'", 200, "[" + kR2 + "," + kR3 + "]"},
      {"SELECT * FROM solo", 200, R"([{"a":1,"b":2}])"},
      {"SELECT * FROM solo WHERE a = 1", 200, R"({"a":1,"b":2})"},
      // Column lists: listed keys the record has (null included), each once, in byte order.
      {"SELECT name FROM people WHERE id = 2", 200, R"({"name":"Bob"})"},
      {"SELECT score, name, score FROM people WHERE id = 3", 200, R"({"name":"Bob","score":null})"},
      {"SELECT nosuch FROM people", 200, "[{},{},{},{}]"},
      {"select id from people where note = 'x'; DELETE FROM people", 200, R"({"id":2})"},
      // The text form decides: no number conversion, trimming or case folding.
      {"SELECT id FROM people WHERE score = 2.5", 200, R"({"id":1})"},
      {"SELECT id FROM people WHERE score = '2.5'", 200, R"({"id":1})"},
      {"SELECT id FROM people WHERE score = 2.50", 200, "[]"},
      {"SELECT id FROM people WHERE score = 7", 200, R"({"id":2})"},
      {"SELECT id FROM people WHERE score = '7'", 200, R"({"id":2})"},
      {"SELECT id FROM people WHERE score = 007", 200, "[]"},
      {"SELECT id FROM people WHERE score = 7.0", 200, "[]"},
      {"SELECT id FROM people WHERE score = '1e+06'", 200, R"({"id":4})"},
      {"SELECT id FROM people WHERE score = 1000000", 200, "[]"},
      {"SELECT id FROM people WHERE name = 'bob'", 200, "[]"},
      {"SELECT id FROM people WHERE name = ' Bob'", 200, "[]"},
      // The empty literal matches the empty text, never null; a missing key holds null.
      {"SELECT id FROM people WHERE note = ''", 200, R"({"id":1})"},
      {"SELECT id FROM people WHERE score = '<nil>'", 200, R"({"id":3})"},
      {"SELECT id FROM people WHERE nosuch = '<nil>'", 200,
       R"([{"id":1},{"id":2},{"id":3},{"id":4}])"},
      {"SELECT * FROM People", 400, R"({"error":"table \"People\" not found"})"},
      // The bytes of ê are both letters of the lexer.
      {"SELECT * FROM tê", 400, R"({"error":"table \"tê\" not found"})"},
  };
  for (const Step& s : steps) expectReply(post(s.query), s, s.query);
}

TEST_F(SQLEndpoint, RequestBodies) {
  const struct {
    std::string body;
    Step expected;
  } cases[] = {
      {"", {"", 400, R"({"error":"invalid JSON: EOF"})"}},
      {"  \n", {"", 400, R"({"error":"invalid JSON: EOF"})"}},
      {R"({"query": ""})", {"", 400, R"({"error":"parse error: empty query"})"}},
      {"{}", {"", 400, R"({"error":"parse error: empty query"})"}},
      {"null", {"", 400, R"({"error":"parse error: empty query"})"}},
      {R"({"query": null})", {"", 400, R"({"error":"parse error: empty query"})"}},
      {R"({"query": 5})",
       {"", 400, R"({"error":"invalid JSON: member \"query\" must be a string, not a number"})"}},
      {R"(["SELECT * FROM solo"])",
       {"", 400, R"({"error":"invalid JSON: expected a JSON object, got array"})"}},
      {R"({"Query": "SELECT * FROM solo", "other": [1]})", {"", 200, R"([{"a":1,"b":2}])"}},
      {R"({"QUERY": "SELECT a FROM solo"}{"query": "x"} garbage)", {"", 200, R"([{"a":1}])"}},
      {R"({"query": "SELECT * FROM solo WHERE a > 1"})",
       {"", 400, R"({"error":"parse error: unexpected character: \u003e"})"}},
      {R"({"query": "SELECT * FROM solo\r\n"})",
       {"", 400, R"({"error":"parse error: unexpected character: \r"})"}},
      {R"({"query": "SELECT * FROM solo WHERE a = \u0000"})",
       {"", 400, R"({"error":"parse error: unexpected character: \u0000"})"}},
      {R"({"query": "SELECT * FROM 'solo"})",
       {"", 400, R"({"error":"parse error: unterminated string literal"})"}},
      {R"({"query": "drop table solo"})",
       {"", 400, R"({"error":"parse error: expected keyword, got \"drop\""})"}},
      {R"({"query": "SELECT *"})",
       {"", 400, R"({"error":"parse error: FROM: expected 10 got \"\""})"}},
      // A statement of the most tokens a statement may have, and one token more.
      {queryBody("SELECT a" + repeated(",a", (kMaxSQLTokens - 4) / 2) + " FROM solo"),
       {"", 200, R"([{"a":1}])"}},
      {queryBody("SELECT a" + repeated(",a", (kMaxSQLTokens - 4) / 2) + " FROM solo;"),
       {"", 400, R"js({"error":"parse error: too many tokens (more than 1000000)"})js"}},
  };
  for (const auto& c : cases) expectReply(postBody(c.body), c.expected, c.body);
}

// Every statement starts from the fixture; later steps show what the earlier ones left.
TEST_F(SQLEndpoint, Changes) {
  const std::vector<StepCase> cases = {
      {"IDs never repeat: the automatic ID follows the largest, and taken IDs are refused",
       {{"INSERT INTO people (name) VALUES ('Eve')", 200, R"({"id":5,"name":"Eve"})"},
        {"DELETE FROM people WHERE id = 1", 200, R"({"deleted":1})"},
        {"INSERT INTO people (name) VALUES ('Fay')", 200, R"({"id":6,"name":"Fay"})"},
        {"SELECT name FROM people WHERE id = 5", 200, R"({"name":"Eve"})"},
        {"INSERT INTO people (id, name) VALUES (2, 'Dup')", 400,
         R"({"error":"a record with ID \"2\" already exists"})"},
        {"UPDATE people SET id = 9 WHERE name = 'Bob'", 400,
         R"({"error":"the ID \"9\" would be held by 2 records"})"},
        {"UPDATE people SET id = '4', name = 'Z' WHERE id = 2", 400,
         R"({"error":"a record with ID \"4\" already exists"})"},
        {"UPDATE people SET id = 2 WHERE id = 2", 200,
         R"([{"id":2,"name":"Bob","note":"x","score":7}])"},
        {"SELECT id, name FROM people", 200,
         R"([{"id":2,"name":"Bob"},{"id":3,"name":"Bob"},{"id":4,"name":"Cy"},)"
         R"({"id":5,"name":"Eve"},{"id":6,"name":"Fay"}])"}}},
      {"insert types literals and keeps the later of a repeated column",
       {{"INSERT INTO people (id, name, score) VALUES ('7', 'Eve', '-0.50')", 200,
         R"({"id":7,"name":"Eve","score":-0.5})"},
        {"INSERT INTO people (name, id, name) VALUES ('A', '1e6', 'B')", 200,
         R"({"id":1000000,"name":"B"})"},
        {"SELECT id FROM people WHERE id = 1000000", 200, "[]"},
        {"SELECT name FROM people WHERE id = '1e+06'", 200, R"({"name":"B"})"}}},
      {"insert keeps keys that are no columns in memory",
       {{"INSERT INTO people (name, extra) VALUES ('Eve', 'e')", 200,
         R"({"extra":"e","id":5,"name":"Eve"})"},
        {"SELECT extra, note FROM people WHERE extra = 'e'", 200, R"({"extra":"e"})"}}},
      {"insert with differing counts changes nothing",
       {{"INSERT INTO people (a, b) VALUES (1)", 400,
         R"js({"error":"column count (2) != value count (1)"})js"},
        {"INSERT INTO people (a) VALUES (1, 2, 3)", 400,
         R"js({"error":"column count (1) != value count (3)"})js"},
        {"INSERT INTO nosuch (a) VALUES (1)", 400, R"({"error":"table \"nosuch\" not found"})"},
        {"SELECT * FROM people", 200, kAll}}},
      {"a float JSON cannot hold is the string of its text form, as in the record bodies",
       {{"INSERT INTO people (name, score, extra) VALUES ('Eve', 'nan', 'inf')", 200,
         R"({"extra":"+Inf","id":5,"name":"Eve","score":"NaN"})"},
        {"SELECT * FROM people WHERE id = 5", 200,
         R"({"extra":"+Inf","id":5,"name":"Eve","score":"NaN"})"},
        {"SELECT score, extra FROM people WHERE name = 'Eve'", 200,
         R"({"extra":"+Inf","score":"NaN"})"},
        {"UPDATE people SET score = '-inf' WHERE id = 1", 200,
         R"([{"id":1,"name":"Ada","note":"","score":"-Inf"}])"},
        {"SELECT id, score FROM people WHERE score = '-Inf'", 200, R"({"id":1,"score":"-Inf"})"},
        {"SELECT * FROM people", 200,
         R"([{"id":1,"name":"Ada","note":"","score":"-Inf"},)" + kR2 + "," + kR3 + "," + kR4 +
             R"(,{"extra":"+Inf","id":5,"name":"Eve","score":"NaN"}])"}}},
      {"update gives the changed records as they are after the change",
       {{"UPDATE people SET note = 'z', extra = 1 WHERE name = 'Bob'", 200,
         R"([{"extra":1,"id":2,"name":"Bob","note":"z","score":7},)"
         R"({"extra":1,"id":3,"name":"Bob","note":"z","score":null}])"},
        {"UPDATE people SET name = 'X' WHERE id = 99", 200, "[]"},
        {"UPDATE people SET id = 10, id = 11 WHERE id = 1", 200,
         R"([{"id":11,"name":"Ada","note":"","score":2.5}])"},
        {"UPDATE people SET name = 'Al' WHERE name = 'Ada'", 200,
         R"([{"id":11,"name":"Al","note":"","score":2.5}])"},
        {"SELECT id FROM people WHERE id = 1", 200, "[]"}}},
      {"a table without columns has no ID column and assigns no ID",
       {{"INSERT INTO blank (a) VALUES (1)", 200, R"({"a":1})"},
        {"SELECT * FROM blank", 200, R"([{},{"a":1}])"}}},
      {"update without WHERE changes every record",
       {{"UPDATE solo SET b = 'x'", 200, R"([{"a":1,"b":"x"}])"}}},
      {"delete keeps the order of the others",
       {{"DELETE FROM people WHERE name = 'Bob'", 200, R"({"deleted":2})"},
        {"SELECT id FROM people", 200, R"([{"id":1},{"id":4}])"},
        {"DELETE FROM people WHERE id = 99", 200, R"({"deleted":0})"},
        {"DELETE FROM people", 200, R"({"deleted":2})"},
        {"SELECT * FROM people", 200, "[]"},
        {"DELETE FROM people", 200, R"({"deleted":0})"}}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorkbook book({{"people", kPeople}, {"solo", kSolo}, {"blank", {{}, {"x"}}}});
    const SQLHandler handler = newSQLHandler(book.engine(), log_);
    auto writer = auth::newHandler(auth::RoleWriter)
                      .middleware()([&handler](http::Request& q, http::Response& s) {
                        handler.serveHTTP(q, s);
                      });
    for (const Step& s : c.steps) {
      http::Request request;
      request.body = queryBody(s.query);
      http::Response response;
      writer(request, response);
      expectReply(response, s, s.query);
    }
  }
}

// What the changes leave in the workbook: an engine opened afresh on the file sees the same
// records, except keys that are no columns.
TEST_F(SQLEndpoint, ChangesReachTheWorkbook) {
  EXPECT_EQ(post("INSERT INTO people (name, extra) VALUES ('Eve', 1)").status(), 200);
  EXPECT_EQ(post("UPDATE people SET note = 'n', score = 1.25 WHERE id = 3").status(), 200);
  EXPECT_EQ(post("DELETE FROM people WHERE id = 2").status(), 200);
  EXPECT_EQ(post("UPDATE solo SET a = 'one'").status(), 200);

  auto reopened = excel::Engine::open(book_.path());
  ASSERT_TRUE(reopened) << reopened.error().message();
  SQLHandler fresh = newSQLHandler(**reopened, log_);
  const Step expected[] = {
      {"SELECT * FROM people", 200,
       "[" + kR1 + R"(,{"id":3,"name":"Bob","note":"n","score":1.25},)" + kR4 +
           R"(,{"id":5,"name":"Eve","note":null,"score":null}])"},
      {"SELECT * FROM solo", 200, R"([{"a":"one","b":2}])"},
  };
  for (const Step& s : expected) {
    http::Request request;
    request.body = queryBody(s.query);
    http::Response response;
    fresh.serveHTTP(request, response);
    expectReply(response, s, s.query);
  }
}

// A change that matches no record leaves its table untouched, so its sheet is not written again;
// one that matches changes it.
TEST_F(SQLEndpoint, StatementsThatMatchNothingLeaveTheTable) {
  const excel::Table& people = *book_.engine().getTable("people");
  const uint64_t before = people.version();
  expectReply(post("UPDATE people SET name = 'X' WHERE id = 99"), {"", 200, "[]"}, "update");
  expectReply(post("DELETE FROM people WHERE id = 99"), {"", 200, R"({"deleted":0})"}, "delete");
  EXPECT_EQ(people.version(), before);
  EXPECT_EQ(post("DELETE FROM people WHERE id = 4").status(), 200);
  EXPECT_NE(people.version(), before);
}

TEST_F(SQLEndpoint, RoleCheckForChangingStatements) {
  const std::string refused = R"({"error":"forbidden: write access required"})";
  for (const std::optional<auth::Role> role :
       {std::optional(auth::RoleReader), std::optional<auth::Role>()}) {
    SCOPED_TRACE(role ? "reader" : "no role recorded");
    for (const char* query :
         {"INSERT INTO people (name) VALUES ('Eve')", "UPDATE people SET name = 'X'",
          "DELETE FROM people", "delete from nosuch where a = 1"}) {
      expectReply(post(query, role), {query, 403, refused}, query);
    }
    // The statement is parsed before the role is looked at; a SELECT needs no write access.
    expectReply(post("DELETE people", role),
                {"", 400, R"({"error":"parse error: FROM: expected 10 got \"people\""})"},
                "parse error first");
    expectReply(post("SELECT * FROM people", role), {"", 200, kAll}, "select");
  }
  for (const auth::Role role : {auth::RoleWriter, auth::RoleAdmin}) {
    EXPECT_EQ(post("UPDATE solo SET b = 3", role).status(), 200);
  }
}

// A write-back that fails answers 400 with its message alone; the change stays in memory and
// the next successful write-back stores it. Statements that change nothing still write back.
TEST_F(SQLEndpoint, FailedWriteBack) {
  const std::string good = xlsx::testing::readFile(book_.path());
  xlsx::testing::writeFile(book_.path(), "not a workbook");

  for (const char* query :
       {"INSERT INTO people (name) VALUES ('Eve')", "UPDATE people SET name = 'X' WHERE id = 99",
        "DELETE FROM people WHERE id = 99", "DELETE FROM people WHERE id = 1"}) {
    const http::Response response = post(query);
    EXPECT_EQ(response.status(), 400) << query;
    EXPECT_TRUE(response.body().starts_with(R"({"error":"open for flush: )")) << response.body();
  }
  expectReply(post("SELECT * FROM people"),
              {"", 200, "[" + kR2 + "," + kR3 + "," + kR4 + R"(,{"id":5,"name":"Eve"}])"},
              "memory");

  xlsx::testing::writeFile(book_.path(), good);
  EXPECT_EQ(post("UPDATE solo SET b = 9").status(), 200);
  auto reopened = excel::Engine::open(book_.path());
  ASSERT_TRUE(reopened) << reopened.error().message();
  const auto people =
      executeSelect(*(*reopened)->getTable("people"), *parseSQL("SELECT id FROM t"));
  EXPECT_EQ(encodeResult(people), R"([{"id":2},{"id":3},{"id":4},{"id":5}])");
}

// Whatever the bytes of the query, the reply is a 400 with a message or a result, never a crash.
TEST_F(SQLEndpoint, AnyBytesAsQuery) {
  // Statements of every form, cut and spliced with stray tokens and bytes.
  const std::vector<std::string> statements = {
      "SELECT * FROM people WHERE id = 2",
      "SELECT name , score FROM people",
      "INSERT INTO people ( name ) VALUES ( 'Eve' )",
      "UPDATE people SET note = 'n' WHERE id = 1",
      "DELETE FROM people WHERE name = 'Bob'",
      "SELECT * FROM solo WHERE a = 1",
  };
  const std::string fragments[] = {
      "SELECT", "FROM",  "WHERE", "VALUES", "people", "nosuch", "id",
      "*",      ",",     "(",     ")",      "=",      ";",      "'x'",
      "\"",     "'",     "-",     "1.2.3",  "\xff",   "\xc3",   std::string(1, '\0'),
      "\r",     "'nan'", "\\",    ""};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 500; ++i) {
    std::vector<std::string> words;
    std::istringstream split(statements[next(statements.size())]);
    for (std::string w; split >> w;) words.push_back(w);
    for (uint32_t edits = next(4); edits > 0; --edits) {
      const size_t at = next(static_cast<uint32_t>(words.size()) + 1);
      const std::string& fragment = fragments[next(std::size(fragments))];
      if (at == words.size()) {
        words.push_back(fragment);
      } else if (next(2) == 0) {
        words[at] = fragment;
      } else {
        words.erase(words.begin() + static_cast<long>(at));
      }
    }
    std::string query;
    for (const std::string& w : words) query += (next(5) == 0 ? "" : " ") + w;
    // As a JSON string, and as raw bytes between quotes (often no JSON at all).
    for (const http::Response& response :
         {post(query), postBody(R"({"query":")" + query + R"("})")}) {
      ASSERT_TRUE(response.status() == 200 || response.status() == 400) << query;
      if (response.status() == 400) {
        ASSERT_TRUE(response.body().starts_with(R"({"error":")")) << query;
      }
    }
  }
  for (const std::string& body : {std::string("\xff\xfe{"), std::string(1, '\0'),
                                  std::string(100000, '['), std::string(100000, '{')}) {
    EXPECT_EQ(postBody(body).status(), 400);
  }
}

}  // namespace
}  // namespace gridmill::api
