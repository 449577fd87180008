// The record handlers without sockets: requests through the router (role middleware and guards
// in front, as the server registers them) against an engine opened on a small workbook, and the
// workbook file read back after each change.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "rest_test_workbook.h"

namespace gridmill::api {
namespace {

using resttest::Reply;
using resttest::SheetRows;
using resttest::TestServer;

const SheetRows kPeople = {
    {"id", "name", "age"},
    {"1", "Ada", "36"},
    {"2", "Alan", "41"},
    {"3", "Grace", "85"},
};
// IDs of every kind: a text, the float one million, a row without cells (null ID), an integer
// written with leading zeros, -0 (the integer 0), the float 2.5 and not-a-number.
const SheetRows kOdd = {
    {"key", "v"}, {"abc", "t"}, {"1e6", "f"},  {},
    {"007", "i"}, {"-0", "z"},  {"2.50", "h"}, {"NaN", "n"},
};
const SheetRows kNotes = {{"only a header"}};

const std::string kAda = R"({"age":36,"id":1,"name":"Ada"})";
const std::string kAlan = R"({"age":41,"id":2,"name":"Alan"})";
const std::string kGrace = R"({"age":85,"id":3,"name":"Grace"})";

std::string errorBody(std::string_view message) {
  return "{\"error\":\"" + std::string(message) + "\"}\n";
}

class RecordHandlers : public ::testing::Test {
 protected:
  RecordHandlers() : server_({{"people", kPeople}, {"odd", kOdd}, {"notes", kNotes}}) {}

  void expectReply(const Reply& reply, int status, const std::string& body,
                   const std::string& where) {
    EXPECT_EQ(reply.status, status) << where;
    EXPECT_EQ(reply.body, body) << where;
    EXPECT_EQ(reply.contentType, "application/json") << where;
  }

  // The records of people as the file holds them, header included.
  xlsx::Rows peopleFile() { return server_.fileRows("people"); }

  TestServer server_;
};

TEST_F(RecordHandlers, ListsTables) {
  const Reply reply = server_.serve("GET", "/api/tables");
  ASSERT_EQ(reply.status, 200);
  const auto decoded = json::decode(reply.body);
  ASSERT_TRUE(decoded && decoded->isObject()) << reply.body;
  std::set<std::string> names;
  for (const Value& name : decoded->asObject().at("tables").asList()) names.insert(name.asText());
  EXPECT_EQ(names, (std::set<std::string>{"odd", "people"}));
  EXPECT_EQ(reply.body.back(), '\n');
}

TEST_F(RecordHandlers, ReadsRecordsByTheTextFormOfTheirID) {
  const std::string people = "[" + kAda + "," + kAlan + "," + kGrace + "]\n";
  const struct {
    const char* target;
    int status;
    std::string body;
  } cases[] = {
      {"/api/people", 200, people},
      {"/api/people/", 200, people},
      {"/api/people/2", 200, kAlan + "\n"},
      {"/api/people/02", 404, errorBody("record not found")},
      {"/api/people/Ada", 404, errorBody("record not found")},
      {"/api/People", 404, errorBody("table not found")},
      {"/api/notes", 404, errorBody("table not found")},  // a header row alone is no table
      {"/api/nope/1", 404, errorBody("table not found")},
      {"/api/odd/abc", 200,
       R"({"key":"abc","v":"t"})"
       "\n"},
      {"/api/odd/ABC", 404, errorBody("record not found")},
      {"/api/odd/1e+06", 200,
       R"({"key":1000000,"v":"f"})"
       "\n"},
      {"/api/odd/1000000", 404, errorBody("record not found")},
      {"/api/odd/%3Cnil%3E", 200,
       R"({"key":null,"v":null})"
       "\n"},
      {"/api/odd/7", 200,
       R"({"key":7,"v":"i"})"
       "\n"},
      {"/api/odd/007", 404, errorBody("record not found")},
      {"/api/odd/0", 200,
       R"({"key":0,"v":"z"})"
       "\n"},
      {"/api/odd/2.5", 200,
       R"({"key":2.5,"v":"h"})"
       "\n"},
      // Not-a-number has no JSON form: it is written as the string "NaN", never an empty body.
      {"/api/odd/NaN", 200,
       R"({"key":"NaN","v":"n"})"
       "\n"},
  };
  for (const auto& c : cases)
    expectReply(server_.serve("GET", c.target), c.status, c.body, c.target);

  const Reply odd = server_.serve("GET", "/api/odd");
  EXPECT_EQ(odd.status, 200);
  EXPECT_NE(odd.body.find(R"({"key":"NaN","v":"n"}])"), std::string::npos) << odd.body;
}

TEST_F(RecordHandlers, CreatesRecordsWithAutomaticIDs) {
  const struct {
    const char* body;
    std::string reply;
  } steps[] = {
      {R"({"name":"Eve","age":30.0})", R"({"age":30,"id":4,"name":"Eve"})"},
      {"{}", R"({"id":5})"},
      // a present ID keeps its value, even null; member names are matched exactly
      {R"({"id":null,"name":"Nil"})", R"({"id":null,"name":"Nil"})"},
      {R"({"ID":"x","name":"Up"})", R"({"ID":"x","id":6,"name":"Up"})"},
      // the JSON number 9 is the float 9, written and found as 9
      {R"({"id":9,"name":"Nine","extra":{"b":[1,true]}})",
       R"({"extra":{"b":[1,true]},"id":9,"name":"Nine"})"},
      // only the first of two values is read; the automatic ID follows the largest one
      {R"({"name":"First"}{"name":"Second"})", R"({"id":10,"name":"First"})"},
      {R"({"id":2e6,"name":"Big"})", R"({"id":2000000,"name":"Big"})"},
  };
  for (const auto& step : steps) {
    expectReply(server_.serve("POST", "/api/people", step.body), 201, step.reply + "\n", step.body);
  }
  expectReply(server_.serve("GET", "/api/people/9"), 200,
              R"({"extra":{"b":[1,true]},"id":9,"name":"Nine"})"
              "\n",
              "float ID");
  expectReply(server_.serve("GET", "/api/people/2e+06"), 200,
              R"({"id":2000000,"name":"Big"})"
              "\n",
              "float ID of a million or more");

  // In the file: keys that are no columns are not stored, null and missing values leave their
  // cells empty.
  const xlsx::Rows file = peopleFile();
  ASSERT_EQ(file.size(), 11u);
  EXPECT_EQ(file[4], (std::vector<std::string>{"4", "Eve", "30"}));
  EXPECT_EQ(file[5], (std::vector<std::string>{"5"}));
  EXPECT_EQ(file[6], (std::vector<std::string>{"", "Nil"}));
  EXPECT_EQ(file[7], (std::vector<std::string>{"6", "Up"}));
  EXPECT_EQ(file[8], (std::vector<std::string>{"9", "Nine"}));
  EXPECT_EQ(file[9], (std::vector<std::string>{"10", "First"}));
  EXPECT_EQ(file[10], (std::vector<std::string>{"2000000", "Big"}));
}

TEST_F(RecordHandlers, IDsNeverRepeat) {
  expectReply(server_.serve("DELETE", "/api/people/2"), 204, "", "delete 2");
  // The automatic ID follows the largest ID, not the count of records.
  expectReply(server_.serve("POST", "/api/people", R"({"name":"A"})"), 201,
              R"({"id":4,"name":"A"})"
              "\n",
              "after a delete");
  expectReply(server_.serve("GET", "/api/people/3"), 200, kGrace + "\n", "the older record");

  // An ID another record holds is refused, by its text form, and nothing changes.
  const struct {
    const char* method;
    const char* target;
    const char* body;
    const char* id;
  } refused[] = {
      {"POST", "/api/people", R"({"id":3,"name":"Again"})", "3"},
      {"POST", "/api/people", R"({"id":"4","name":"Again"})", "4"},
      {"PUT", "/api/people/1", R"({"id":3,"name":"Moved"})", "3"},
  };
  for (const auto& r : refused) {
    expectReply(server_.serve(r.method, r.target, r.body), 409,
                errorBody(std::string(R"(a record with ID \")") + r.id + R"(\" already exists)"),
                r.body);
  }
  EXPECT_EQ(
      peopleFile(),
      (xlsx::Rows{{"id", "name", "age"}, {"1", "Ada", "36"}, {"3", "Grace", "85"}, {"4", "A"}}));
  // A record may keep its own ID, and take one nobody holds.
  expectReply(server_.serve("PUT", "/api/people/1", R"({"id":1,"age":37})"), 200,
              R"({"age":37,"id":1,"name":"Ada"})"
              "\n",
              "its own ID");
  expectReply(server_.serve("PUT", "/api/people/1", R"({"id":2})"), 200,
              R"({"age":37,"id":2,"name":"Ada"})"
              "\n",
              "a free ID");
}

TEST_F(RecordHandlers, ATableWhoseSheetCannotBeMadeFailsTheWriteBack) {
  {
    const excel::EngineLock lock(server_.engine());
    ASSERT_TRUE(server_.engine().createSheet("bad:name"));
  }
  // An empty table that cannot be stored stays in memory quietly.
  expectReply(server_.serve("DELETE", "/api/people/3"), 204, "", "unrelated write-back");
  const Reply created = server_.serve("POST", "/api/bad:name", "{}");
  EXPECT_EQ(created.status, 503);
  EXPECT_EQ(created.body.rfind(R"({"error":"flush failed: create sheet \"bad:name\": )", 0), 0u)
      << created.body;
  // The record stays in memory, and every later write-back fails until the table is gone.
  expectReply(server_.serve("GET", "/api/bad:name/1"), 200, "{\"ID\":1}\n", "kept");
  EXPECT_EQ(server_.serve("DELETE", "/api/people/2").status, 503);
  {
    const excel::EngineLock lock(server_.engine());
    ASSERT_TRUE(server_.engine().dropSheet("bad:name"));
  }
  expectReply(server_.serve("DELETE", "/api/people/1"), 204, "", "after the drop");
  EXPECT_EQ(peopleFile(), (xlsx::Rows{{"id", "name", "age"}}));
}

TEST_F(RecordHandlers, RefusesBodiesThatAreNoObjectBeforeAnyLookup) {
  const struct {
    const char* method;
    const char* target;
    const char* body;
    std::string reply;
  } cases[] = {
      {"POST", "/api/people", "", errorBody("invalid JSON: EOF")},
      {"POST", "/api/people", "null", errorBody("invalid JSON: expected a JSON object, got null")},
      {"POST", "/api/people", "[1]", errorBody("invalid JSON: expected a JSON object, got array")},
      {"POST", "/api/people", "\"x\"",
       errorBody("invalid JSON: expected a JSON object, got string")},
      {"POST", "/api/people", R"({"a":1e400})", ""},
      {"POST", "/api/people", "{\"a\":", ""},
      // the body is decoded before the table is looked up
      {"POST", "/api/nope", "{", ""},
      {"PUT", "/api/nope/1", "{,}", ""},
      {"PUT", "/api/people/1", "", errorBody("invalid JSON: EOF")},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.method) + " " + c.target + " " + c.body;
    const Reply reply = server_.serve(c.method, c.target, c.body);
    EXPECT_EQ(reply.status, 400) << where;
    EXPECT_EQ(reply.body.rfind("{\"error\":\"invalid JSON: ", 0), 0u) << where << reply.body;
    if (!c.reply.empty()) {
      EXPECT_EQ(reply.body, c.reply) << where;
    }
  }
  EXPECT_EQ(server_.serve("GET", "/api/people").body,
            "[" + kAda + "," + kAlan + "," + kGrace + "]\n");
  EXPECT_EQ(peopleFile().size(), 4u);
}

TEST_F(RecordHandlers, UpdatesByMergingTheBody) {
  const struct {
    const char* target;
    const char* body;
    int status;
    std::string reply;
  } steps[] = {
      {"/api/people/1", R"({"age":37,"note":"x"})", 200,
       R"({"age":37,"id":1,"name":"Ada","note":"x"})"
       "\n"},
      {"/api/people/1", "null", 200,
       R"({"age":37,"id":1,"name":"Ada","note":"x"})"
       "\n"},
      {"/api/people/1", R"({"name":null})", 200,
       R"({"age":37,"id":1,"name":null,"note":"x"})"
       "\n"},
      // naming the ID column moves the record, without a uniqueness check
      {"/api/people/1", R"({"id":"two"})", 200,
       R"({"age":37,"id":"two","name":null,"note":"x"})"
       "\n"},
      {"/api/people/1", "{}", 404, errorBody("record not found")},
      {"/api/nope/1", "{}", 404, errorBody("table not found")},
  };
  for (const auto& s : steps)
    expectReply(server_.serve("PUT", s.target, s.body), s.status, s.reply, s.body);
  const xlsx::Rows file = peopleFile();
  ASSERT_EQ(file.size(), 4u);
  EXPECT_EQ(file[1], (std::vector<std::string>{"two", "", "37"}));
}

TEST_F(RecordHandlers, DeletesTheFirstMatchAndMovesLaterRowsUp) {
  const Reply deleted = server_.serve("DELETE", "/api/people/1");
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  EXPECT_EQ(deleted.contentType, "application/json");
  expectReply(server_.serve("DELETE", "/api/people/1"), 404, errorBody("record not found"),
              "again");
  expectReply(server_.serve("DELETE", "/api/nope/1"), 404, errorBody("table not found"), "nope");
  const xlsx::Rows file = peopleFile();
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(file[1], (std::vector<std::string>{"2", "Alan", "41"}));
  EXPECT_EQ(file[2], (std::vector<std::string>{"3", "Grace", "85"}));
  // The header-only sheet is left as it was.
  EXPECT_EQ(server_.fileRows("notes"), (xlsx::Rows{{"only a header"}}));

  server_.serve("DELETE", "/api/people/2");
  server_.serve("DELETE", "/api/people/3");
  expectReply(server_.serve("GET", "/api/people"), 200, "[]\n", "all deleted");
}

TEST_F(RecordHandlers, DroppedTableListsAsNullAndAssignsNoID) {
  {
    const excel::EngineLock lock(server_.engine());
    ASSERT_TRUE(server_.engine().dropTable("people"));
  }
  expectReply(server_.serve("GET", "/api/people"), 200, "null\n", "dropped");
  expectReply(server_.serve("GET", "/api/people/1"), 404, errorBody("record not found"), "get");
  expectReply(server_.serve("POST", "/api/people", R"({"name":"Z"})"), 201,
              R"({"name":"Z"})"
              "\n",
              "no automatic ID");
  expectReply(server_.serve("GET", "/api/people"), 200,
              R"([{"name":"Z"}])"
              "\n",
              "listed again");
  // A table without columns has the empty name as its ID column.
  expectReply(server_.serve("POST", "/api/people", R"({"":"k"})"), 201,
              R"({"":"k"})"
              "\n",
              "empty ID column");
  expectReply(server_.serve("GET", "/api/people/k"), 200,
              R"({"":"k"})"
              "\n",
              "found under the empty ID column");
}

TEST_F(RecordHandlers, FailedWriteBackKeepsTheChangeForTheNextOne) {
  server_.breakFile();
  const Reply created = server_.serve("POST", "/api/people", R"({"name":"Kept"})");
  EXPECT_EQ(created.status, 503);
  EXPECT_EQ(created.body.rfind(R"({"error":"flush failed: open for flush: )", 0), 0u)
      << created.body;
  const Reply updated = server_.serve("PUT", "/api/people/1", R"({"age":1})");
  EXPECT_EQ(updated.status, 503);
  const Reply deleted = server_.serve("DELETE", "/api/people/2");
  EXPECT_EQ(deleted.status, 503);
  EXPECT_EQ(deleted.contentType, "application/json");
  // The changes stay in memory.
  expectReply(server_.serve("GET", "/api/people/4"), 200,
              R"({"id":4,"name":"Kept"})"
              "\n",
              "kept");
  expectReply(server_.serve("GET", "/api/people/2"), 404, errorBody("record not found"), "gone");
  server_.restoreFile();

  // The next successful write-back stores all of them.
  expectReply(server_.serve("POST", "/api/people", R"({"name":"Next"})"), 201,
              R"({"id":5,"name":"Next"})"
              "\n",
              "next");
  EXPECT_EQ(peopleFile(), (xlsx::Rows{{"id", "name", "age"},
                                      {"1", "Ada", "1"},
                                      {"3", "Grace", "85"},
                                      {"4", "Kept"},
                                      {"5", "Next"}}));
}

TEST_F(RecordHandlers, ConcurrentCreatesNeverShareAnAutomaticID) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < kEach; ++i) server_.serve("POST", "/api/people", "{}");
    });
  }
  for (auto& t : threads) t.join();
  const xlsx::Rows file = peopleFile();
  ASSERT_EQ(file.size(), 4u + kThreads * kEach);
  std::set<std::string> ids;
  for (size_t r = 1; r < file.size(); ++r) ids.insert(file[r].at(0));
  EXPECT_EQ(ids.size(), file.size() - 1);
}

}  // namespace
}  // namespace gridmill::api
