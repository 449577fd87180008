// The schema-change handlers without sockets: requests through the router (role middleware and
// the admin guard in front) against an engine opened on a small workbook, the statuses and
// bodies of each case, and the workbook file read back after each change.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "rest_test_workbook.h"

namespace gridmill::api {
namespace {

using resttest::Reply;
using resttest::SheetRows;
using resttest::TestServer;

const SheetRows kPeople = {{"id", "name"}, {"1", "Ada"}, {"2", "Alan"}};
const SheetRows kNotes = {{"only a header"}};

std::string errorBody(std::string_view message) {
  std::string body = "{\"error\":";
  json::appendString(body, message);
  return body + "}\n";
}

std::string repeat(const std::string& piece, size_t times, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += (i ? separator : "") + piece;
  return out;
}

struct Case {
  std::string method;
  std::string target;
  std::string body;
  int status;
  std::string reply;
};

class SchemaHandlers : public ::testing::Test {
 protected:
  SchemaHandlers() : server_({{"people", kPeople}, {"notes", kNotes}}) {}

  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const Reply reply = server_.serve(c.method, c.target, c.body);
      const std::string where = c.method + " " + c.target + " " + c.body.substr(0, 80);
      EXPECT_EQ(reply.status, c.status) << where;
      EXPECT_EQ(reply.body, c.reply) << where;
      EXPECT_EQ(reply.contentType, "application/json") << where;
    }
  }

  std::set<std::string> tables() {
    const auto decoded = json::decode(server_.serve("GET", "/api/tables").body);
    std::set<std::string> names;
    for (const Value& name : decoded->asObject().at("tables").asList()) names.insert(name.asText());
    return names;
  }

  std::vector<std::string> sheets() { return server_.fileSheets(); }

  TestServer server_;
};

TEST_F(SchemaHandlers, CreateSheetRefusesBadInputAndTakenNames) {
  const std::string tooLong(32, 'x');
  run({
      {"POST", "/api/ddl/sheets", "", 400, errorBody("invalid JSON: EOF")},
      {"POST", "/api/ddl/sheets", "null", 400,
       errorBody("invalid JSON: expected a JSON object, got null")},
      {"POST", "/api/ddl/sheets", "[]", 400,
       errorBody("invalid JSON: expected a JSON object, got array")},
      {"POST", "/api/ddl/sheets", R"({"name":5})", 400,
       errorBody(R"(invalid JSON: member "name" must be a string, not a number)")},
      {"POST", "/api/ddl/sheets", "{}", 400, errorBody("name is required")},
      {"POST", "/api/ddl/sheets", R"({"name":""})", 400, errorBody("name is required")},
      {"POST", "/api/ddl/sheets", R"({"name":null,"other":1})", 400, errorBody("name is required")},
      // names the workbook cannot store as sheets
      {"POST", "/api/ddl/sheets", R"({"name":"a/b"})", 400,
       errorBody(R"(invalid sheet name "a/b": sheet name must not contain any of : \ / ? * [ ])")},
      {"POST", "/api/ddl/sheets", R"({"name":"x]"})", 400,
       errorBody(R"(invalid sheet name "x]": sheet name must not contain any of : \ / ? * [ ])")},
      {"POST", "/api/ddl/sheets", R"({"name":"'quoted"})", 400,
       errorBody(R"(invalid sheet name "'quoted": sheet name must not begin or end with an )"
                 "apostrophe")},
      {"POST", "/api/ddl/sheets", R"({"name":")" + tooLong + R"("})", 400,
       errorBody("invalid sheet name \"" + tooLong +
                 "\": sheet name must not be longer than 31 characters")},
      // taken names: exactly, or but for letter case by a table or by a sheet that is no table
      {"POST", "/api/ddl/sheets", R"({"name":"people"})", 409,
       errorBody(R"(sheet "people" already exists)")},
      {"POST", "/api/ddl/sheets", R"({"name":"PEOPLE"})", 409,
       errorBody(R"(sheet "PEOPLE" conflicts with table "people")")},
      {"POST", "/api/ddl/sheets", R"({"name":"Notes"})", 409,
       errorBody(R"(sheet "Notes" conflicts with sheet "notes")")},
  });
  EXPECT_EQ(tables(), (std::set<std::string>{"people"}));
  EXPECT_EQ(sheets(), (std::vector<std::string>{"people", "notes"}));
  EXPECT_EQ(server_.fileRows("people"), (xlsx::Rows{{"id", "name"}, {"1", "Ada"}, {"2", "Alan"}}));
}

TEST_F(SchemaHandlers, CreateSheetMakesATableWithAnIDColumn) {
  const std::string longest(31, 'x');
  run({
      {"POST", "/api/ddl/sheets", R"({"NAME":"Orders","name2":1})", 201,
       R"({"sheet":"Orders","status":"created"})"
       "\n"},
      {"GET", "/api/Orders", "", 200, "[]\n"},
      {"POST", "/api/Orders", "{}", 201, "{\"ID\":1}\n"},
      {"POST", "/api/Orders", R"({"x":1})", 201, "{\"ID\":2,\"x\":1}\n"},
      {"POST", "/api/ddl/sheets", R"({"name":")" + longest + R"("})", 201,
       R"({"sheet":")" + longest +
           R"(","status":"created"})"
           "\n"},
      // a sheet that is no table is taken over; only the table's own column is written
      {"POST", "/api/ddl/sheets", R"({"name":"notes"})", 201,
       R"({"sheet":"notes","status":"created"})"
       "\n"},
  });
  EXPECT_EQ(sheets(), (std::vector<std::string>{"people", "notes", "Orders", longest}));
  EXPECT_EQ(server_.fileRows("Orders"), (xlsx::Rows{{"ID"}, {"1"}, {"2"}}));
  EXPECT_EQ(server_.fileRows(longest), (xlsx::Rows{{"ID"}}));
  EXPECT_EQ(server_.fileRows("notes"), (xlsx::Rows{{"ID"}}));
}

TEST_F(SchemaHandlers, CreateTableRefusesBadInput) {
  const std::string required = errorBody("sheet, name, and columns are required");
  const std::string tooMany = repeat("\"c\"", kMaxColumns + 1, ",");
  run({
      {"POST", "/api/ddl/tables", "", 400, errorBody("invalid JSON: EOF")},
      {"POST", "/api/ddl/tables", "{}", 400, required},
      {"POST", "/api/ddl/tables", R"({"sheet":"a","name":"b"})", 400, required},
      {"POST", "/api/ddl/tables", R"({"sheet":"a","name":"b","columns":[]})", 400, required},
      {"POST", "/api/ddl/tables", R"({"sheet":"","name":"b","columns":["x"]})", 400, required},
      {"POST", "/api/ddl/tables", R"({"sheet":"a","columns":["x"]})", 400, required},
      {"POST", "/api/ddl/tables", R"({"sheet":"a","name":"b","columns":"x"})", 400,
       errorBody(R"(invalid JSON: member "columns" must be an array of strings, not a string)")},
      {"POST", "/api/ddl/tables", R"({"sheet":"a","name":"b","columns":[1]})", 400,
       errorBody(R"(invalid JSON: member "columns" must be an array of strings, not an array )"
                 "holding a number")},
      {"POST", "/api/ddl/tables", R"({"sheet":["a"],"name":"b","columns":["x"]})", 400,
       errorBody(R"(invalid JSON: member "sheet" must be a string, not an array)")},
      {"POST", "/api/ddl/tables", R"({"sheet":"a","name":"b","columns":[)" + tooMany + "]}", 400,
       errorBody("too many columns: 16385 (a sheet holds at most 16384)")},
      {"POST", "/api/ddl/tables", R"({"sheet":"a","name":"b?","columns":["x"]})", 400,
       errorBody(R"(invalid sheet name "b?": sheet name must not contain any of : \ / ? * [ ])")},
      // a table with records is never redefined, and no name shares a sheet with another
      {"POST", "/api/ddl/tables", R"({"sheet":"people","name":"people","columns":["x"]})", 409,
       errorBody(R"(table "people" already exists and holds records)")},
      {"POST", "/api/ddl/tables", R"({"sheet":"new","name":"people","columns":["x"]})", 409,
       errorBody(R"(table "people" already exists and holds records)")},
      {"POST", "/api/ddl/tables", R"({"sheet":"people","name":"People","columns":["x"]})", 409,
       errorBody(R"(sheet "People" conflicts with table "people")")},
      {"POST", "/api/ddl/tables", R"({"sheet":"a","name":"NOTES","columns":["x"]})", 409,
       errorBody(R"(sheet "NOTES" conflicts with sheet "notes")")},
  });
  EXPECT_EQ(tables(), (std::set<std::string>{"people"}));
  EXPECT_EQ(sheets(), (std::vector<std::string>{"people", "notes"}));
  EXPECT_EQ(server_.fileRows("people"), (xlsx::Rows{{"id", "name"}, {"1", "Ada"}, {"2", "Alan"}}));
}

TEST_F(SchemaHandlers, CreateTableMakesOnlyTheNamedTable) {
  run({
      {"POST", "/api/ddl/tables", R"({"Sheet":"nowhere","name":"fresh","COLUMNS":["a","b",null]})",
       201,
       R"({"columns":["a","b",""],"sheet":"nowhere","status":"created","table":"fresh"})"
       "\n"},
      {"GET", "/api/fresh", "", 200, "[]\n"},
      {"GET", "/api/nowhere", "", 404, errorBody("table not found")},
      {"POST", "/api/fresh", R"({"b":2,"c":3})", 201,
       R"({"a":1,"b":2,"c":3})"
       "\n"},
      // the empty name is accepted as a column
      {"POST", "/api/ddl/tables", R"({"sheet":"blank","name":"blank","columns":[""]})", 201,
       R"({"columns":[""],"sheet":"blank","status":"created","table":"blank"})"
       "\n"},
  });
  EXPECT_EQ(tables(), (std::set<std::string>{"people", "fresh", "blank"}));
  EXPECT_EQ(sheets(), (std::vector<std::string>{"people", "notes", "fresh", "blank"}));
  EXPECT_EQ(server_.fileRows("fresh"), (xlsx::Rows{{"a", "b"}, {"1", "2"}}));
}

TEST_F(SchemaHandlers, CreateTableFromATableWithRecordsLeavesItsSheetToBeAdoptedAgain) {
  run({
      {"POST", "/api/ddl/tables", R"({"sheet":"people","name":"persons","columns":["pid"]})", 201,
       R"({"columns":["pid"],"sheet":"people","status":"created","table":"persons"})"
       "\n"},
      {"GET", "/api/persons", "", 200, "[]\n"},
      // the source sheet holds records, so the write-back took it up again as it was
      {"GET", "/api/people/2", "", 200,
       R"({"id":2,"name":"Alan"})"
       "\n"},
  });
  EXPECT_EQ(tables(), (std::set<std::string>{"people", "persons"}));
  EXPECT_EQ(server_.fileRows("people"), (xlsx::Rows{{"id", "name"}, {"1", "Ada"}, {"2", "Alan"}}));
  EXPECT_EQ(server_.fileRows("persons"), (xlsx::Rows{{"pid"}}));
}

TEST_F(SchemaHandlers, EmptyTablesCanBeRedefined) {
  run({
      {"POST", "/api/ddl/sheets", R"({"name":"t"})", 201,
       R"({"sheet":"t","status":"created"})"
       "\n"},
      {"POST", "/api/ddl/tables", R"({"sheet":"t","name":"t","columns":["k","v"]})", 201,
       R"({"columns":["k","v"],"sheet":"t","status":"created","table":"t"})"
       "\n"},
      {"POST", "/api/t", R"({"v":"one"})", 201,
       R"({"k":1,"v":"one"})"
       "\n"},
      {"POST", "/api/ddl/tables", R"({"sheet":"t","name":"t","columns":["z"]})", 409,
       errorBody(R"(table "t" already exists and holds records)")},
      // create, drop, create again
      {"DELETE", "/api/ddl/tables/t", "", 200,
       R"({"status":"deleted","table":"t"})"
       "\n"},
      {"GET", "/api/t", "", 200, "null\n"},
      {"POST", "/api/ddl/tables", R"({"sheet":"t","name":"t","columns":["z"]})", 201,
       R"({"columns":["z"],"sheet":"t","status":"created","table":"t"})"
       "\n"},
      {"GET", "/api/t", "", 200, "[]\n"},
  });
  EXPECT_EQ(server_.fileRows("t"), (xlsx::Rows{{"z"}}));
}

TEST_F(SchemaHandlers, DropsSheetsAndTables) {
  run({
      {"DELETE", "/api/ddl/sheets/notes", "", 404, errorBody(R"(sheet "notes" not found)")},
      {"DELETE", "/api/ddl/sheets/People", "", 404, errorBody(R"(sheet "People" not found)")},
      {"DELETE", "/api/ddl/tables/a%22b", "", 404, errorBody(R"(table "a\"b" not found)")},
      {"POST", "/api/ddl/sheets", R"({"name":"gone"})", 201,
       R"({"sheet":"gone","status":"created"})"
       "\n"},
      {"POST", "/api/gone", "{}", 201, "{\"ID\":1}\n"},
      {"DELETE", "/api/ddl/sheets/gone", "", 200,
       R"({"sheet":"gone","status":"deleted"})"
       "\n"},
      {"GET", "/api/gone", "", 404, errorBody("table not found")},
      {"DELETE", "/api/ddl/tables/people", "", 200,
       R"({"status":"deleted","table":"people"})"
       "\n"},
      {"GET", "/api/people", "", 200, "null\n"},
      {"DELETE", "/api/ddl/tables/people", "", 200,
       R"({"status":"deleted","table":"people"})"
       "\n"},
  });
  EXPECT_EQ(tables(), (std::set<std::string>{"people"}));
  // The dropped sheet is gone; the dropped table's sheet is cleared and kept.
  EXPECT_EQ(sheets(), (std::vector<std::string>{"people", "notes"}));
  EXPECT_EQ(server_.fileRows("people"), xlsx::Rows{});
}

TEST_F(SchemaHandlers, EmptyPathSegmentsAreRefused) {
  http::Request request;
  http::Response sheet;
  server_.ddl().dropSheet(request, sheet);
  EXPECT_EQ(sheet.wireStatus(), 400);
  EXPECT_EQ(sheet.body(), errorBody("sheet name required"));
  http::Response table;
  server_.ddl().dropTable(request, table);
  EXPECT_EQ(table.wireStatus(), 400);
  EXPECT_EQ(table.body(), errorBody("table name required"));
}

TEST(SchemaHandlersOneSheet, DroppingTheOnlySheetKeepsItInTheFile) {
  TestServer server({{"solo", {{"a"}, {"1"}}}});
  const Reply reply = server.serve("DELETE", "/api/ddl/sheets/solo");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(server.serve("GET", "/api/solo").status, 404);
  EXPECT_EQ(server.fileSheets(), (std::vector<std::string>{"solo"}));
}

TEST_F(SchemaHandlers, FailedWriteBackKeepsTheChangeForTheNextOne) {
  server_.breakFile();
  for (const auto& [method, target, body] : std::vector<std::array<std::string, 3>>{
           {"DELETE", "/api/ddl/sheets/people", ""},
           {"POST", "/api/ddl/sheets", R"({"name":"later"})"},
           // "sheet" names the dropped table: it is not made again, so its sheet stays dropped
           {"POST", "/api/ddl/tables", R"({"sheet":"people","name":"cols","columns":["c"]})"},
           {"DELETE", "/api/ddl/tables/later", ""},
       }) {
    const Reply reply = server_.serve(method, target, body);
    EXPECT_EQ(reply.status, 503) << method << " " << target;
    EXPECT_EQ(reply.body.rfind(R"({"error":"flush failed: open for flush: )", 0), 0u) << reply.body;
  }
  EXPECT_EQ(tables(), (std::set<std::string>{"later", "cols"}));
  server_.restoreFile();

  run({{"POST", "/api/cols", R"({"c":"x"})", 201,
        R"({"c":"x"})"
        "\n"}});
  // Sheets made by one write-back come in no defined order.
  const std::vector<std::string> stored = sheets();
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()),
            (std::set<std::string>{"notes", "cols", "later"}));
  EXPECT_EQ(server_.fileRows("cols"), (xlsx::Rows{{"c"}, {"x"}}));
}

TEST(SchemaHandlersRoles, BelowAdminIsRefusedBeforeAnythingChanges) {
  TestServer server({{"people", kPeople}}, auth::RoleWriter);
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/api/ddl/sheets"},
           {"DELETE", "/api/ddl/sheets/people"},
           {"POST", "/api/ddl/tables"},
           {"DELETE", "/api/ddl/tables/people"},
       }) {
    const Reply reply = server.serve(method, target, R"({"name":"x"})");
    EXPECT_EQ(reply.status, 403) << method << " " << target;
    EXPECT_EQ(reply.body, "{\"error\":\"forbidden: admin access required\"}\n");
  }
  EXPECT_EQ(server.serve("GET", "/api/people/2").status, 200);
}

}  // namespace
}  // namespace gridmill::api
