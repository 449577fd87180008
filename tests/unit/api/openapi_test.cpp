/*
 * Tests the OpenAPI document the engine's tables produce, and the JSON and Swagger UI handlers
 * that serve it. The fixture opens an engine on a throwaway workbook and drops its only sheet;
 * each test then lays out tables with setTables and asks for a fresh document with spec(). Most
 * checks encode a part of the document to compact JSON and compare it with literal text, so
 * expected members are written in the byte order of their keys, as an Object iterates. expand
 * fills shared placeholders in those literals, and the page tests undo the single-quoted script
 * string to get the document back.
 */
#include "api/openapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../xlsx/package_builder.h"
#include "api/swagger_page.h"
#include "json/writer.h"

namespace gridmill::api {
namespace {

using xlsx::testing::TempDir;

// An engine opened on a one-sheet workbook whose tables the tests then lay out in memory.
class OpenAPITest : public ::testing::Test {
 protected:
  // Opening the engine needs a real workbook file, so one is written first; the seed sheet is then
  // dropped so that each test starts with no tables and sees only those that setTables adds.
  void SetUp() override {
    const std::string path = dir_.file("book.xlsx");
    xlsx::testing::WorkbookSpec book;
    // The seed sheet has a header cell id in A1, as an inline string, and the number 1 in A2.
    book.sheets = {{"seed", xlsx::testing::worksheet(
                                R"(<row r="1"><c r="A1" t="inlineStr"><is><t>id</t></is></c></row>)"
                                R"(<row r="2"><c r="A2"><v>1</v></c></row>)")}};
    xlsx::testing::writeWorkbook(path, book);
    auto engine = excel::Engine::open(path);
    // A failed open stops SetUp here and prints the engine's error message; engine_ stays null in
    // that case.
    ASSERT_TRUE(engine) << engine.error().message();
    engine_ = std::move(*engine);
    ASSERT_TRUE(engine_->dropSheet("seed"));
  }

  // Replaces the engine's tables with these, each with its columns and no records.
  void setTables(const std::vector<std::pair<std::string, std::vector<std::string>>>& tables) {
    // Each listed table is removed by dropping the sheet of the same name, which matches how the
    // loop below places every table on a sheet named after it.
    for (const std::string& name : engine_->listTables()) ASSERT_TRUE(engine_->dropSheet(name));
    for (const auto& [name, columns] : tables) {
      ASSERT_TRUE(engine_->createSheet(name));
      // The empty list gives the new table no records, so record schemas come from the column
      // names alone.
      ASSERT_TRUE(engine_->createTable(name, columns, {}));
    }
  }

  // A new OpenAPI is built on each call, so the document reflects the engine's sheets and tables
  // at that moment; debug decides whether the servers member is present.
  Object spec(bool debug = true) { return OpenAPI(*engine_, debug).spec(); }

  // Holds book.xlsx, the file the engine was opened on.
  TempDir dir_;
  std::unique_ptr<excel::Engine> engine_;
};

// One-line JSON with no added whitespace, the form in which the expected strings are written.
std::string compact(const Value& v) { return json::encode(v); }

// Keys in the object's own iteration order, so a test can check both which keys exist and their
// byte order.
std::vector<std::string> keys(const Object& o) {
  std::vector<std::string> out;
  for (const auto& [key, value] : o) out.push_back(key);
  return out;
}

// Follows one member that must hold an object; tests chain it to reach nested parts of the
// document.
const Object& member(const Object& o, const std::string& key) { return o.at(key).asObject(); }

// The query parameters of the list operation of a table with the columns id and item.
const std::string kIdItemQueryParameters =
    R"([{"description":"Only records whose id has exactly this text form","in":"query",)"
    R"("name":"id","required":false,"schema":{"type":"string"}},)"
    R"({"description":"Only records whose item has exactly this text form","in":"query",)"
    R"("name":"item","required":false,"schema":{"type":"string"}},)"
    R"({"description":"Filters with an operator, as column__operator: value. Operators: eq, )"
    R"(ne, gt, gte, lt, lte (numbers as numbers, texts by bytes), in (comma-separated, or a )"
    R"(JSON array), contains (letter case ignored), isnull (true or false). Example: )"
    R"({\"age__gte\": \"18\", \"name__contains\": \"ad\"}","example":{},"explode":true,)"
    R"("in":"query",)"
    R"("name":"_filters","required":false,"schema":{"additionalProperties":{"type":"string"},)"
    R"("type":"object"},"style":"form"},)"
    R"({"description":"Columns to sort by, comma-separated; a leading - sorts descending",)"
    R"("in":"query","name":"_sort","required":false,"schema":{"type":"string"}},)"
    R"({"description":"Columns to show, comma-separated","in":"query","name":"_fields",)"
    R"("required":false,"schema":{"type":"string"}},)"
    R"({"description":"At most this many records","in":"query","name":"_limit",)"
    R"("required":false,"schema":{"minimum":0,"type":"integer"}},)"
    R"({"description":"Skip this many of the selected records","in":"query","name":"_offset",)"
    R"("required":false,"schema":{"minimum":0,"type":"integer"}},)"
    R"j({"description":"Page number from 1, of _limit records (10 without _limit)","in":"query",)j"
    R"("name":"_page","required":false,"schema":{"minimum":1,"type":"integer"}}])";

// Fills {S} with a record schema, {P} with the path parameter "id" and {Q} with the query
// parameters of the columns id and item.
std::string expand(std::string text, const std::string& schema) {
  // The by-ID paths of a table take a single required path parameter named id, given as a string.
  const std::string parameter =
      R"([{"in":"path","name":"id","required":true,"schema":{"type":"string"}}])";
  // Each loop replaces every occurrence of its placeholder. None of the inserted texts contains a
  // placeholder, so each loop ends and no placeholder is replaced twice.
  for (size_t at; (at = text.find("{S}")) != std::string::npos;) text.replace(at, 3, schema);
  for (size_t at; (at = text.find("{P}")) != std::string::npos;) text.replace(at, 3, parameter);
  // The query parameters are fixed for the columns id and item, so {Q} only fits a table with
  // exactly those columns, such as orders.
  for (size_t at; (at = text.find("{Q}")) != std::string::npos;) {
    text.replace(at, 3, kIdItemQueryParameters);
  }
  return text;
}

// Paths sort by bytes, not by letter case. For example, /api/Customers comes before /api/ddl
// because C (0x43) is below d (0x64), while /api/orders falls between /api/ddl/tables/{table} and
// /api/sql.
TEST_F(OpenAPITest, DocumentDescribesFixedAndTablePathsInByteOrder) {
  setTables({{"Customers", {"id", "name"}}, {"orders", {"id", "item"}}});
  Object document = spec();

  const Object& paths = member(document, "paths");
  EXPECT_EQ(keys(paths),
            (std::vector<std::string>{"/api/Customers", "/api/Customers/{id}", "/api/ddl/sheets",
                                      "/api/ddl/sheets/{sheet}", "/api/ddl/tables",
                                      "/api/ddl/tables/{table}", "/api/orders", "/api/orders/{id}",
                                      "/api/sql", "/api/tables"}));

  // Every column of orders is a string property and required, and required lists the columns in
  // table order.
  const std::string orders =
      R"({"properties":{"id":{"type":"string"},"item":{"type":"string"}},"required":["id","item"],"type":"object"})";
  const struct {
    std::string path;
    std::string json;
  } cases[] = {
      {"/api/orders",
       R"({"get":{"operationId":"listorders","parameters":{Q},"responses":{"200":{"content":)"
       R"({"application/json":)"
       R"({"schema":{"items":{S},"type":"array"}}},"description":"Array of orders"}},)"
       R"("summary":"List all orders"},"post":{"operationId":"createorders","requestBody":)"
       R"({"content":{"application/json":{"schema":{S}}},"required":true},"responses":{"201":)"
       R"({"content":{"application/json":{"schema":{S}}},"description":"Created"}},)"
       R"("summary":"Create a new orders"}})"},
      {"/api/orders/{id}",
       R"({"delete":{"operationId":"deleteorders","parameters":{P},"responses":{"204":)"
       R"({"description":"Deleted"},"404":{"description":"Not found"}},)"
       R"("summary":"Delete orders by ID"},"get":{"operationId":"getorders","parameters":{P},)"
       R"("responses":{"200":{"content":{"application/json":{"schema":{S}}},)"
       R"("description":"A single orders"},"404":{"description":"Not found"}},)"
       R"("summary":"Get orders by ID"},"put":{"operationId":"updateorders","parameters":{P},)"
       R"("requestBody":{"content":{"application/json":{"schema":{S}}},"required":true},)"
       R"("responses":{"200":{"description":"Updated"},"404":{"description":"Not found"}},)"
       R"("summary":"Update orders by ID"}})"},
      {"/api/tables",
       R"({"get":{"operationId":"listTables","responses":{"200":{"content":{"application/json":)"
       R"({"schema":{"properties":{"tables":{"items":{"type":"string"},"type":"array"}},)"
       R"("type":"object"}}},"description":"List of table names"}},"summary":"List all tables"}})"},
      {"/api/sql",
       R"({"post":{"operationId":"execSQL","requestBody":{"content":{"application/json":)"
       R"({"schema":{"properties":{"query":{"type":"string"}},"type":"object"}}},"required":true},)"
       R"("responses":{"200":{"description":"Query result"},"400":{"description":"Bad request"},)"
       R"("403":{"description":"Forbidden"}},"summary":"Execute a SQL query"}})"},
      {"/api/ddl/sheets",
       R"({"post":{"operationId":"createSheet","requestBody":{"content":{"application/json":)"
       R"({"schema":{"properties":{"name":{"type":"string"}},"type":"object"}}},"required":true},)"
       R"("responses":{"201":{"description":"Created"},"403":{"description":"Forbidden"}},)"
       R"("summary":"Create a new sheet"}})"},
      {"/api/ddl/sheets/{sheet}",
       R"({"delete":{"operationId":"deleteSheet","parameters":[{"in":"path","name":"sheet",)"
       R"("required":true,"schema":{"type":"string"}}],"responses":{"200":{"description":)"
       R"("Deleted"},"403":{"description":"Forbidden"},"404":{"description":"Not found"}},)"
       R"("summary":"Delete a sheet"}})"},
      {"/api/ddl/tables",
       R"({"post":{"operationId":"createTable","requestBody":{"content":{"application/json":)"
       R"({"schema":{"properties":{"columns":{"items":{"type":"string"},"type":"array"},)"
       R"("name":{"type":"string"},"sheet":{"type":"string"}},"type":"object"}}},)"
       R"("required":true},"responses":{"201":{"description":"Created"},"403":{"description":)"
       R"("Forbidden"}},"summary":"Create a table on a sheet"}})"},
      {"/api/ddl/tables/{table}",
       R"({"delete":{"operationId":"deleteTable","parameters":[{"in":"path","name":"table",)"
       R"("required":true,"schema":{"type":"string"}}],"responses":{"200":{"description":)"
       R"("Deleted"},"403":{"description":"Forbidden"},"404":{"description":"Not found"}},)"
       R"("summary":"Drop a table"}})"},
  };
  // The fixed paths have no placeholders, so expand returns their text unchanged; only the orders
  // entries take the schema, the path parameter and the query parameters.
  for (const auto& c : cases)
    EXPECT_EQ(compact(paths.at(c.path)), expand(c.json, orders)) << c.path;
  // Operation ids keep the table name's letter case: Customers gives listCustomers, not
  // listcustomers.
  EXPECT_EQ(member(member(paths, "/api/Customers"), "get").at("operationId"),
            Value("listCustomers"));
  EXPECT_EQ(member(member(paths, "/api/Customers/{id}"), "delete").at("operationId"),
            Value("deleteCustomers"));
}

TEST_F(OpenAPITest, TopLevelMembersAndTheFixedServer) {
  setTables({{"t", {"a"}}});
  // With debug on, the document also names the local development server; paths is erased so that
  // only the top-level members are compared.
  Object document = spec(true);
  document.erase("paths");
  EXPECT_EQ(compact(document),
            R"({"info":{"description":"RESTful API over Excel tables. Supports REST CRUD, )"
            R"(GraphQL, SQL, and DDL.","title":"gridmill","version":"0.2.0"},"openapi":"3.0.3",)"
            R"("servers":[{"description":"Local dev","url":"http://localhost:3000"}]})");
  // With debug off, the servers member is left out entirely, not written as an empty list.
  EXPECT_EQ(keys(spec(false)), (std::vector<std::string>{"info", "openapi", "paths"}));
}

// properties sort by byte, while required keeps column order. An empty column name is a property
// like any other, and a repeated one appears once.
TEST(TableSchema, DescribesEveryColumnAsRequiredTextInColumnOrder) {
  // "required" lists each name once, and is left out when there is none: OpenAPI 3.0 wants its
  // items unique and at least one of them.
  const struct {
    std::vector<std::string> columns;
    std::string json;
  } cases[] = {
      {{}, R"({"properties":{},"type":"object"})"},
      {{"b", "a"},
       R"({"properties":{"a":{"type":"string"},"b":{"type":"string"}},"required":["b","a"],)"
       R"("type":"object"})"},
      {{"x", "", "x", "y", ""},
       R"({"properties":{"":{"type":"string"},"x":{"type":"string"},"y":{"type":"string"}},)"
       R"("required":["x","","y"],"type":"object"})"},
  };
  for (const auto& c : cases) {
    // The Table is built directly with no engine and no records, so only the columns shape the
    // schema.
    EXPECT_EQ(compact(tableSchema(excel::Table("t", c.columns))), c.json);
  }
}

// Equality parameters come in byte order (a before b, though b is the first column), and the
// control parameters follow in their fixed order. The column _sort does not add a second _sort.
TEST_F(OpenAPITest, ListOperationNamesAnEqualityFilterPerColumnAndTheControls) {
  // A name that begins with '_' is a control's, and an empty one no parameter: such columns are
  // filtered through the operator object. A repeated name is one parameter.
  setTables({{"t", {"b", "_note", "", "a", "b", "_sort"}}});
  const Object document = spec();
  const Object& list = member(member(member(document, "paths"), "/api/t"), "get");
  std::vector<std::string> names;
  // Every parameter of the list operation, controls included, is read from the query string.
  for (const Value& parameter : list.at("parameters").asList()) {
    EXPECT_EQ(parameter.asObject().at("in"), Value("query"));
    names.push_back(parameter.asObject().at("name").asText());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "_filters", "_sort", "_fields", "_limit",
                                             "_offset", "_page"}));
}

// Entries are written in order into one object keyed by path, so a later path with the same key
// replaces the earlier entry whole.
TEST_F(OpenAPITest, LaterEntriesReplaceEarlierOnesUnderTheSamePath) {
  setTables({{"tables", {"id"}}, {"sql", {"id"}}});
  const Object paths = member(spec(), "paths");

  // The table named tables replaces the fixed table list.
  const Object& tables = member(paths, "/api/tables");
  EXPECT_EQ(keys(tables), (std::vector<std::string>{"get", "post"}));
  EXPECT_EQ(member(tables, "get").at("summary"), Value("List all tables"));
  // The table's own list operation produces the same summary as the fixed one, so the lowercase
  // operation id is what shows that the table's entry won.
  EXPECT_EQ(member(tables, "get").at("operationId"), Value("listtables"));
  EXPECT_TRUE(paths.contains("/api/tables/{id}"));

  // The SQL endpoint, made after the tables, replaces the table named sql; its by-ID path stays.
  const Object& sql = member(paths, "/api/sql");
  EXPECT_EQ(keys(sql), (std::vector<std::string>{"post"}));
  EXPECT_EQ(member(sql, "post").at("operationId"), Value("execSQL"));
  // Only /api/sql collides with a fixed path; the table's by-ID path /api/sql/{id} keeps its get.
  EXPECT_EQ(member(member(paths, "/api/sql/{id}"), "get").at("operationId"), Value("getsql"));
}

// Every operation id of the document, by "METHOD path".
std::map<std::string, std::string> operationIds(const Object& paths) {
  std::map<std::string, std::string> ids;
  for (const auto& [path, item] : paths) {
    for (const auto& [method, op] : item.asObject()) {
      ids[method + " " + path] = op.asObject().at("operationId").asText();
    }
  }
  return ids;
}

// The table Tables would list as listTables, the fixed id, and listTables_2 belongs to the table
// Tables_2, so its list gets listTables_3. createTables clashes with nothing and stays bare.
TEST_F(OpenAPITest, TableOperationIdsNeverRepeatAnotherOperationsId) {
  // Tables, Sheet and Table give the ids of fixed operations; listTables_2 is already a table's
  // own id, so the second listTables skips it.
  setTables({{"Tables", {"id"}}, {"Sheet", {"id"}}, {"Table", {"id"}}, {"Tables_2", {"id"}}});
  const auto ids = operationIds(member(spec(), "paths"));
  std::set<std::string> distinct;
  for (const auto& [operation, id] : ids) {
    // The set's insert fails on a repeat, which reports both the operation and the id it repeats.
    EXPECT_TRUE(distinct.insert(id).second) << operation << " repeats " << id;
  }
  // Fixed operations keep their bare ids, and a table operation that would clash with one gets a
  // suffix. For example, the table Sheet's post gives createSheet_2, while its get has nothing to
  // clash with and stays getSheet.
  const std::pair<std::string, std::string> expected[] = {
      {"get /api/tables", "listTables"},
      {"get /api/Tables", "listTables_3"},
      {"post /api/Tables", "createTables"},
      {"get /api/Tables_2", "listTables_2"},
      {"post /api/ddl/sheets", "createSheet"},
      {"post /api/Sheet", "createSheet_2"},
      {"delete /api/ddl/sheets/{sheet}", "deleteSheet"},
      {"delete /api/Sheet/{id}", "deleteSheet_2"},
      {"post /api/ddl/tables", "createTable"},
      {"post /api/Table", "createTable_2"},
      {"delete /api/ddl/tables/{table}", "deleteTable"},
      {"delete /api/Table/{id}", "deleteTable_2"},
      {"get /api/Sheet/{id}", "getSheet"},
  };
  for (const auto& [operation, id] : expected) EXPECT_EQ(ids.at(operation), id) << operation;
}

// For example, {id} becomes %7Bid%7D, and a%7Bb becomes a%257Bb, so its percent sign does not read
// back as an escaped brace. n#1 ok keeps its space, and Zoë <&> keeps every byte.
TEST_F(OpenAPITest, PathKeysEscapeWhatWouldChangeTheirMeaning) {
  // Braces would make a path template of a table name, '%' an escape, '#' the end of the path;
  // the rest of a name stands as it is, and summaries and ids keep the name.
  setTables({{"{id}", {"id"}}, {"a%7Bb", {"id"}}, {"n#1 ok", {"id"}}, {"Zoë <&>", {"id"}}});
  const Object paths = member(spec(), "paths");
  for (const char* path : {"/api/%7Bid%7D", "/api/%7Bid%7D/{id}", "/api/a%257Bb",
                           "/api/a%257Bb/{id}", "/api/n%231 ok", "/api/Zoë <&>/{id}"}) {
    EXPECT_TRUE(paths.contains(path)) << path;
  }
  const Object& get = member(member(paths, "/api/%7Bid%7D/{id}"), "get");
  // The operation id and the summary use the raw name {id}; only the path key is escaped.
  EXPECT_EQ(get.at("operationId"), Value("get{id}"));
  EXPECT_EQ(get.at("summary"), Value("Get {id} by ID"));
}

// A new sheet shows up as a table whose schema has the single column ID. Dropping the people table
// while its sheet remains keeps the people paths, now with an empty record schema and no required
// list.
TEST_F(OpenAPITest, DocumentFollowsSchemaChanges) {
  setTables({{"people", {"id", "name"}}});
  ASSERT_TRUE(engine_->createSheet("added"));
  ASSERT_TRUE(engine_->dropTable("people"));
  const Object paths = member(spec(), "paths");

  const Object& added = member(paths, "/api/added");
  EXPECT_EQ(compact(member(member(member(member(added, "post"), "requestBody"), "content"),
                           "application/json")),
            R"({"schema":{"properties":{"ID":{"type":"string"}},"required":["ID"],)"
            R"("type":"object"}})");
  // A dropped table stays with an empty record schema.
  EXPECT_EQ(
      compact(member(
          member(member(member(member(paths, "/api/people/{id}"), "get"), "responses"), "200"),
          "content")),
      R"({"application/json":{"schema":{"properties":{},"type":"object"}}})");

  // Dropping the sheet itself removes both people paths, while the added paths stay.
  ASSERT_TRUE(engine_->dropSheet("people"));
  const Object after = member(spec(), "paths");
  EXPECT_FALSE(after.contains("/api/people"));
  EXPECT_FALSE(after.contains("/api/people/{id}"));
  EXPECT_TRUE(after.contains("/api/added/{id}"));
}

TEST_F(OpenAPITest, HandlerWritesIndentedHTMLSafeJSON) {
  setTables({{"a<b>&c", {"x"}}});
  const OpenAPI api(*engine_, true);
  http::Request request;
  http::Response response;
  api.handler(request, response);

  // The body is the same document the spec gives, encoded HTML-safe with an indent of 2 and ending
  // in a newline.
  EXPECT_EQ(response.wireStatus(), 200);
  EXPECT_EQ(response.header("Content-Type"), "application/json");
  const std::string& body = response.body();
  EXPECT_EQ(body, json::encode(api.spec(), {.htmlSafe = true, .indent = 2}) + "\n");
  // rfind with position 0 equals 0 only when the body starts with this text, which fixes the
  // indentation of the first members.
  EXPECT_EQ(body.rfind("{\n  \"info\": {\n    \"description\": ", 0), 0u) << body.substr(0, 80);
  EXPECT_NE(body.find("\n    \"/api/a\\u003cb\\u003e\\u0026c\": {\n      \"get\": {\n"),
            std::string::npos);
  // No raw <, > or & remains anywhere in the body, not only in names.
  EXPECT_EQ(body.find_first_of("<>&"), std::string::npos);
  EXPECT_EQ(body.substr(body.size() - 3), "\n}\n");
}

// The document text that the page hands to JSON.parse, with the string escapes undone.
std::string embeddedDocument(const std::string& page) {
  const std::string open = "JSON.parse('";
  const size_t start = page.find(open) + open.size();
  std::string out;
  size_t i = start;
  for (; i < page.size() && page[i] != '\''; ++i) {
    if (page[i] == '\\') ++i;
    out += page[i];
  }
  // The closing quote must be followed by ); so the whole string is one argument to JSON.parse.
  EXPECT_EQ(page.substr(i, 3), "');");
  return out;
}

TEST_F(OpenAPITest, SwaggerPageCarriesTheCompactDocumentInAScriptString) {
  // The names test every escape: a single quote, a backslash, double quotes, closing and opening
  // script tags, and text that is not ASCII.
  setTables({{"O'Brien", {"id", R"(back\slash "quoted")", "</script><script>alert(1)</script>"}},
             {"Ünïcödé", {"名前"}}});
  const OpenAPI api(*engine_, true);
  http::Request request;
  http::Response response;
  api.swaggerHandler(request, response);

  EXPECT_EQ(response.wireStatus(), 200);
  EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
  const std::string& page = response.body();
  // With the script escapes undone, the page holds the compact document, not the indented one the
  // JSON handler sends.
  EXPECT_EQ(embeddedDocument(page), compact(api.spec()));
  EXPECT_NE(page.find(R"(O\'Brien)"), std::string::npos);
  // Traced: back\slash "quoted" is JSON-encoded as back\\slash \"quoted\", and the script string
  // then puts a backslash before each backslash and each quote, giving the text searched for here.
  EXPECT_NE(page.find(R"(back\\\\slash \\\"quoted\\\")"), std::string::npos);
  EXPECT_NE(page.find(R"(\\u003c/script\\u003e\\u003cscript\\u003ealert(1))"), std::string::npos);
  // Characters that are not ASCII stay as raw UTF-8 and are not escaped.
  EXPECT_NE(page.find("Ünïcödé"), std::string::npos);
  // Only the template's own two script elements end.
  size_t closings = 0;
  // at moves one byte past each match, so every occurrence is counted once.
  for (size_t at = 0; (at = page.find("</script", at)) != std::string::npos; ++at) ++closings;
  EXPECT_EQ(closings, 2u);
  EXPECT_EQ(page.find("{{SPEC}}"), std::string::npos);
}

TEST(SwaggerPage, ScriptStringEscapesBackslashesAndBothQuotes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {R"({"a":"b"})", R"({\"a\":\"b\"})"},
      {R"(it's)", R"(it\'s)"},
      {R"("a\\b\"")", R"(\"a\\\\b\\\"\")"},
      {"{{SPEC}}", "{{SPEC}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(singleQuotedScriptString(c.in), c.out) << c.in;
  // A document that itself holds the placeholder text is inserted once, unchanged.
  const std::string page = swaggerPage(R"({"x":"{{SPEC}}"})");
  EXPECT_NE(page.find(R"(JSON.parse('{\"x\":\"{{SPEC}}\"}'))"), std::string::npos);
}

TEST(SwaggerPage, TemplateLoadsPinnedMajorFiveWithIntegrity) {
  const std::string_view page = kSwaggerPageTemplate;
  // find equal to rfind, together with the npos check below, means the placeholder occurs exactly
  // once.
  EXPECT_EQ(page.find("{{SPEC}}"), page.rfind("{{SPEC}}"));
  EXPECT_NE(page.find("{{SPEC}}"), std::string_view::npos);
  EXPECT_EQ(page.back(), '\n');
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
  EXPECT_NE(page.find("<title>gridmill - Swagger UI</title>"), std::string_view::npos);
  EXPECT_NE(page.find(R"(<div id="swagger-ui"></div>)"), std::string_view::npos);
  for (const std::string_view file : {"swagger-ui.css", "swagger-ui-bundle.js"}) {
    // Matches the file name at the end of a quoted URL, then widens the match to the whole tag
    // from its < to its >.
    const size_t at = page.find(std::string("/") + std::string(file) + "\"");
    ASSERT_NE(at, std::string_view::npos) << file;
    const size_t tagStart = page.rfind('<', at);
    const std::string_view tag = page.substr(tagStart, page.find('>', at) - tagStart);
    // An exact version of major 5 (swagger-ui-dist@5.x.y), an integrity hash and crossorigin.
    const size_t version = tag.find("swagger-ui-dist@5.");
    ASSERT_NE(version, std::string_view::npos) << tag;
    // The 16 skips swagger-ui-dist@, so pinned runs from the major version digit up to the next
    // slash.
    const std::string_view pinned = tag.substr(version + 16, tag.find('/', version) - version - 16);
    EXPECT_EQ(std::count(pinned.begin(), pinned.end(), '.'), 2) << pinned;
    // Two dots and nothing but digits and dots rule out ranges and tags such as latest.
    EXPECT_EQ(pinned.find_first_not_of("0123456789."), std::string_view::npos) << pinned;
    EXPECT_NE(tag.find("integrity=\"sha384-"), std::string_view::npos) << tag;
    EXPECT_NE(tag.find("crossorigin"), std::string_view::npos) << tag;
  }
}

}  // namespace
}  // namespace gridmill::api
