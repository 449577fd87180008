// GraphQL over GET: the request read from a target's query string, the check for create fields,
// and GET /graphql through serveGET against an engine on a small workbook, compared with POST.
#include "graphql/get_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "handler_fixture.h"
#include "json/writer.h"

namespace gridmill::graphql {
namespace {

// hasQueryParameter is true only when some parameter's name, once percent-decoded, is exactly the
// lowercase "query", with or without a value or "="; a longer name such as "queryx" and the
// capitalised "Query" do not count.
TEST(GetRequest, QueryParameterIsNamedQuery) {
  for (const auto& [target, want] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"/graphql", false},
           {"/graphql?", false},
           {"/graphql?anything=1", false},
           {"/graphql?queryx=1&Query=1", false},
           {"/graphql?query", true},
           {"/graphql?query=", true},
           {"/graphql?a=1&quer%79=%7B%7D", true},
       }) {
    EXPECT_EQ(hasQueryParameter(target), want) << target;
  }
}

// '+' decodes to a space, while the escaped form of '+' stays '+'. Absent or null variables come
// out as an empty object, written "{}". A missing operationName comes out as the empty text.
TEST(GetRequest, DecodesTheFormEncodedParameters) {
  const struct {
    std::string_view target;
    std::string query;
    std::string operationName;
    std::string variables;  // compact JSON
  } cases[] = {
      {"/graphql?query=%7B+tables+%7D", "{ tables }", "", "{}"},
      {"/graphql?query=%7B%20tables%20%7D&operationName=A&variables=%7B%22id%22%3A%222%22%7D",
       "{ tables }", "A", R"({"id":"2"})"},
      // A '+' written as %2B stays one; the first of a repeated parameter counts; others are
      // ignored, and so is a parameter whose name has a malformed escape.
      {"/graphql?x=%&query=a%2Bb&query=second&variables=null&%zz=1", "a+b", "", "{}"},
      {"/graphql?variables=%7B%7D&query", "", "", "{}"},
  };
  for (const auto& c : cases) {
    const auto request = decodeGetRequest(c.target);
    ASSERT_TRUE(request) << c.target << ": " << request.error().message();
    EXPECT_EQ(request->query, c.query) << c.target;
    EXPECT_EQ(request->operationName, c.operationName) << c.target;
    // The variables are compared as compact JSON, so the expected text must match the writer's key
    // order and spacing.
    EXPECT_EQ(json::encode(Value(request->variables)), c.variables) << c.target;
  }
  // Each of these fails the whole decode: a cut-off escape in a value, empty variables, variables
  // that are a list or unfinished JSON, and a bad escape in operationName.
  for (const std::string_view target :
       {"/graphql?query=%7", "/graphql?query=a&variables=", "/graphql?query=a&variables=%5B%5D",
        "/graphql?query=a&variables=%7B", "/graphql?query=a&operationName=%G1"}) {
    EXPECT_FALSE(decodeGetRequest(target)) << target;
  }
}

// The check looks only at the root of the operation that would run. It follows fragment spreads
// and inline fragments, sees through aliases, and ignores directives, so @skip(if: true) still
// counts.
TEST(GetRequest, SelectsCreateFieldAtTheRootOfTheChosenOperation) {
  const struct {
    std::string query;
    std::string operationName;
    bool want;
  } cases[] = {
      {"{ tables list_people { id } }", "", false},
      {R"({ create_people(name: "x") { id } })", "", true},
      {"{ a: create_people { id } }", "", true},
      {"mutation { create_people { id } }", "", true},
      {"{ ...F } fragment F on Query { ... on Query { create_people { id } } }", "", true},
      {"{ create_people @skip(if: true) { id } }", "", true},
      // A create field that does not exist is still refused; a nested field of that name is no
      // root field.
      {"{ create_nothing }", "", true},
      {"{ list_people { create_people } }", "", false},
      // Only the chosen operation counts; one that cannot be chosen or parsed runs nothing.
      {"query R { tables } query W { create_people { id } }", "R", false},
      {"query R { tables } query W { create_people { id } }", "W", true},
      {"query R { tables } query W { create_people { id } }", "", false},
      {"{ create_people { id }", "", false},
  };
  // With several operations and no operationName, no operation can be chosen, so the result is
  // false. A query that fails to parse is also false.
  for (const auto& c : cases) {
    // The empty operationName stands for "none given"; variables stay empty because selection does
    // not depend on them.
    const GraphQLRequest request{c.query, c.operationName, {}};
    EXPECT_EQ(selectsCreateField(request), c.want) << c.query << " / " << c.operationName;
  }
}

// One table of two records, so the list reply in the refusal test can be written out in full.
class GraphQLOverGET : public testing::HandlerFixture {
 protected:
  GraphQLOverGET() : HandlerFixture({{"people", {{"id", "name"}, {"1", "Ada"}, {"2", "Bob"}}}}) {}
};

// Each target and body pair describes the same request, so GET must answer with the same status,
// the same content type and byte-identical bodies.
TEST_F(GraphQLOverGET, ReadsAnswerAsPOSTDoes) {
  const struct {
    std::string target;
    std::string body;
  } cases[] = {
      {"/graphql?query=query+Q(%24id%3A+String)+%7B+get_people(id%3A+%24id)+%7B+name+%7D+%7D"
       "&variables=%7B%22id%22%3A%222%22%7D&operationName=Q",
       R"({"query":"query Q($id: String) { get_people(id: $id) { name } }",)"
       R"("variables":{"id":"2"},"operationName":"Q"})"},
      {"/graphql?query=%7B+tables+list_people+%7B+id+%7D+%7D",
       R"({"query":"{ tables list_people { id } }"})"},
      // GraphQL failures are 200 replies with errors, as over POST.
      {"/graphql?query=", "{}"},
      {"/graphql?query=%7B+nope+%7D", R"({"query":"{ nope }"})"},
      {"/graphql?query=mutation+%7B+tables+%7D", R"({"query":"mutation { tables }"})"},
  };
  for (const auto& c : cases) {
    const http::Response byGet = get(c.target);
    const http::Response byPost = post(c.body);
    EXPECT_EQ(byGet.wireStatus(), 200) << c.target;
    EXPECT_EQ(byGet.header("Content-Type"), "application/json") << c.target;
    EXPECT_EQ(byGet.body(), byPost.body()) << c.target;
  }
  // This whole body, trailing line feed included, pins the output format rather than only matching
  // POST.
  EXPECT_EQ(get("/graphql?query=%7B+get_people(id%3A+%222%22)+%7B+name+%7D+%7D").body(),
            "{\"data\":{\"get_people\":{\"name\":\"Bob\"}}}\n");
}

// A create field over GET gets a plain-text 405 with Allow: POST.
TEST_F(GraphQLOverGET, CreateFieldIsRefusedAndAppendsNothing) {
  const std::string list = "/graphql?query=%7B+list_people+%7B+id+%7D+%7D";
  const std::string before = get(list).body();
  // The third target is refused only because operationName picks W.
  for (const std::string target : {
           "/graphql?query=%7B+create_people(name%3A+%22Eve%22)+%7B+id+%7D+%7D",
           "/graphql?query=mutation+%7B+create_people+%7B+id+%7D+%7D",
           "/graphql?query=query+R+%7B+tables+%7D+query+W+%7B+create_people+%7B+id+%7D+%7D"
           "&operationName=W",
       }) {
    const http::Response response = get(target);
    EXPECT_EQ(response.wireStatus(), 405) << target;
    EXPECT_EQ(response.header("Allow"), "POST") << target;
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8") << target;
    EXPECT_EQ(response.body(),
              "{\"error\":\"method not allowed: a create field runs only in a POST request\"}\n");
  }
  // The list is identical before and after, so none of the refused creates appended a record.
  EXPECT_EQ(get(list).body(), before);
  EXPECT_EQ(before, "{\"data\":{\"list_people\":[{\"id\":\"1\"},{\"id\":\"2\"}]}}\n");
}

// Undecodable variables and a bad escape in the query both give the plain-text "invalid JSON" 400
// that POST gives for undecodable bodies.
TEST_F(GraphQLOverGET, UndecodableParametersArePlainText400) {
  for (const std::string target :
       {"/graphql?query=%7B+tables+%7D&variables=%5B%5D", "/graphql?query=%zz"}) {
    const http::Response response = get(target);
    EXPECT_EQ(response.wireStatus(), 400) << target;
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response.body(), "{\"error\":\"invalid JSON\"}\n");
  }
}

}  // namespace
}  // namespace gridmill::graphql
