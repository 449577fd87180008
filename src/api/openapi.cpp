#include "api/openapi.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "api/openapi_query.h"
#include "api/swagger_page.h"
#include "api/write_json.h"
#include "json/writer.h"

namespace gridmill::api {

namespace {

Object stringSchema() { return {{"type", "string"}}; }

Object objectSchema(Object properties) {
  return {{"type", "object"}, {"properties", std::move(properties)}};
}

Object arraySchema(Value items) { return {{"type", "array"}, {"items", std::move(items)}}; }

// "content" with the one media type application/json and its schema.
Object jsonContent(Value schema) {
  return {{"application/json", Object{{"schema", std::move(schema)}}}};
}

Object requestBody(Value schema) {
  return {{"required", true}, {"content", jsonContent(std::move(schema))}};
}

Object response(std::string description) { return {{"description", std::move(description)}}; }

Object response(std::string description, Value schema) {
  return {{"description", std::move(description)}, {"content", jsonContent(std::move(schema))}};
}

Object pathParameter(std::string name) {
  return {
      {"name", std::move(name)}, {"in", "path"}, {"required", true}, {"schema", stringSchema()}};
}

Object operation(std::string summary, std::string operationId, Object responses) {
  return {{"summary", std::move(summary)},
          {"operationId", std::move(operationId)},
          {"responses", std::move(responses)}};
}

Object withParameter(Object op, std::string name) {
  op["parameters"] = List{pathParameter(std::move(name))};
  return op;
}

Object withRequestBody(Object op, Value schema) {
  op["requestBody"] = requestBody(std::move(schema));
  return op;
}

Object tableListPath() {
  const Object tables = objectSchema({{"tables", arraySchema(stringSchema())}});
  return {{"get", operation("List all tables", "listTables",
                            {{"200", response("List of table names", tables)}})}};
}

// GET and POST on /api/{table}; the list takes the query parameters.
Object tableCollectionPath(const std::string& name, const Object& schema, List queryParameters) {
  Object list = operation("List all " + name, "list" + name,
                          {{"200", response("Array of " + name, arraySchema(schema))}});
  list["parameters"] = std::move(queryParameters);
  return {
      {"get", std::move(list)},
      {"post", withRequestBody(operation("Create a new " + name, "create" + name,
                                         {{"201", response("Created", schema)}}),
                               schema)},
  };
}

// GET, PUT and DELETE on /api/{table}/{id}.
Object tableRecordPath(const std::string& name, const Object& schema) {
  return {
      {"get", withParameter(operation("Get " + name + " by ID", "get" + name,
                                      {{"200", response("A single " + name, schema)},
                                       {"404", response("Not found")}}),
                            "id")},
      {"put", withRequestBody(withParameter(operation("Update " + name + " by ID", "update" + name,
                                                      {{"200", response("Updated")},
                                                       {"404", response("Not found")}}),
                                            "id"),
                              schema)},
      {"delete",
       withParameter(operation("Delete " + name + " by ID", "delete" + name,
                               {{"204", response("Deleted")}, {"404", response("Not found")}}),
                     "id")},
  };
}

Object sqlPath() {
  const Object body = objectSchema({{"query", stringSchema()}});
  return {{"post", withRequestBody(operation("Execute a SQL query", "execSQL",
                                             {{"200", response("Query result")},
                                              {"400", response("Bad request")},
                                              {"403", response("Forbidden")}}),
                                   body)}};
}

Object createSheetPath() {
  const Object body = objectSchema({{"name", stringSchema()}});
  return {{"post", withRequestBody(
                       operation("Create a new sheet", "createSheet",
                                 {{"201", response("Created")}, {"403", response("Forbidden")}}),
                       body)}};
}

Object deleteSheetPath() {
  return {{"delete", withParameter(operation("Delete a sheet", "deleteSheet",
                                             {{"200", response("Deleted")},
                                              {"403", response("Forbidden")},
                                              {"404", response("Not found")}}),
                                   "sheet")}};
}

Object createTablePath() {
  const Object body = objectSchema({{"sheet", stringSchema()},
                                    {"name", stringSchema()},
                                    {"columns", arraySchema(stringSchema())}});
  return {{"post", withRequestBody(
                       operation("Create a table on a sheet", "createTable",
                                 {{"201", response("Created")}, {"403", response("Forbidden")}}),
                       body)}};
}

Object deleteTablePath() {
  return {{"delete", withParameter(operation("Drop a table", "deleteTable",
                                             {{"200", response("Deleted")},
                                              {"403", response("Forbidden")},
                                              {"404", response("Not found")}}),
                                   "table")}};
}

constexpr std::string_view kTableListPath = "/api/tables";

// The paths of the endpoints that are no table's, made after the tables' (the table list aside).
std::vector<std::pair<std::string, Object>> fixedPaths() {
  std::vector<std::pair<std::string, Object>> paths;
  paths.emplace_back("/api/sql", sqlPath());
  paths.emplace_back("/api/ddl/sheets", createSheetPath());
  paths.emplace_back("/api/ddl/sheets/{sheet}", deleteSheetPath());
  paths.emplace_back("/api/ddl/tables", createTablePath());
  paths.emplace_back("/api/ddl/tables/{table}", deleteTablePath());
  return paths;
}

// A table name as one segment of a path key. The name stands as it is but for the characters
// that would change what the key means: braces (a path template), '%' (an escape) and '#' (the
// end of the path in the URL a client builds from the key) become %XX escapes, which the server
// decodes back into the name. Sheet names, and so table names, hold no '/' or '?'.
std::string pathSegment(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == '{' || c == '}' || c == '%' || c == '#') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// The first of id, id_2, id_3, ... that is not taken and, unless it is id itself, that no
// operation of the document has.
std::string firstFreeId(const std::string& id, const std::set<std::string, std::less<>>& taken,
                        const std::set<std::string, std::less<>>& every) {
  if (!taken.contains(id)) return id;
  for (int n = 2;; ++n) {
    std::string candidate = fmt::format("{}_{}", id, n);
    if (!taken.contains(candidate) && !every.contains(candidate)) return candidate;
  }
}

// Operation ids are unique in a document, but a table's ids are its name after a verb, so a
// table named Tables gives a second listTables and one named Sheet a second createSheet. The
// operations under the fixed paths keep their ids; a table operation whose id an operation
// already has gets a suffix that no operation has ("listTables_2").
void giveTableOperationsUniqueIds(Object& paths, const std::set<std::string, std::less<>>& fixed) {
  std::vector<std::pair<bool, std::string*>> ids;  // (under a fixed path, the id)
  for (auto& [path, item] : paths) {
    for (auto& [method, op] : item.asObject()) {
      ids.emplace_back(fixed.contains(path), &op.asObject()["operationId"].asText());
    }
  }
  std::set<std::string, std::less<>> every;
  std::set<std::string, std::less<>> taken;
  for (const auto& [isFixed, id] : ids) {
    every.insert(*id);
    if (isFixed) taken.insert(*id);
  }
  for (const auto& [isFixed, id] : ids) {
    if (isFixed) continue;
    *id = firstFreeId(*id, taken, every);
    taken.insert(*id);
  }
}

// Only http://localhost:3000, whatever host and port the server listens on.
List localServers() {
  return List{Object{{"url", "http://localhost:3000"}, {"description", "Local dev"}}};
}

// Builds the document under the engine lock; nothing of the engine is kept in it.
Object specUnderLock(excel::Engine& engine, const OpenAPI& api) {
  const excel::EngineLock lock(engine);
  return api.spec();
}

}  // namespace

Object tableSchema(const excel::Table& table) {
  Object properties;
  List required;
  for (const std::string& column : table.columns()) {
    // A repeated header text is one property, and is listed once: OpenAPI wants the items of
    // "required" unique and, when the member is there, at least one of them.
    if (properties.try_emplace(column, stringSchema()).second) required.emplace_back(column);
  }
  Object schema = objectSchema(std::move(properties));
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

Object OpenAPI::buildPaths() const {
  // Entries are made in a fixed order and a later one replaces an earlier one under the same
  // path: a table named tables replaces the table list, the SQL endpoint a table named sql.
  // Built only through specUnderLock, which holds the engine lock.
  engine_.assertLocked();
  Object paths;
  paths[std::string(kTableListPath)] = tableListPath();
  for (const auto& [name, table] : engine_.tables()) {
    const Object schema = tableSchema(table);
    const std::string path = "/api/" + pathSegment(name);
    paths[path] = tableCollectionPath(name, schema, recordQueryParameters(table));
    paths[path + "/{id}"] = tableRecordPath(name, schema);
  }
  std::set<std::string, std::less<>> fixed{std::string(kTableListPath)};
  for (auto& [path, item] : fixedPaths()) {
    fixed.insert(path);
    paths[path] = std::move(item);
  }
  giveTableOperationsUniqueIds(paths, fixed);
  return paths;
}

Object OpenAPI::spec() const {
  Object spec{
      {"openapi", "3.0.3"},
      {"info", Object{{"title", "gridmill"},
                      {"description",
                       "RESTful API over Excel tables. Supports REST CRUD, GraphQL, SQL, and DDL."},
                      {"version", "0.2.0"}}},
      {"paths", buildPaths()},
  };
  if (debug_) spec["servers"] = localServers();
  return spec;
}

void OpenAPI::handler(http::Request& /*request*/, http::Response& response) const {
  const Value spec = specUnderLock(engine_, *this);
  writeJSONText(response, 200,
                json::encode(spec, json::WriteOptions{.htmlSafe = true, .indent = 2}));
}

void OpenAPI::swaggerHandler(http::Request& /*request*/, http::Response& response) const {
  const Value spec = specUnderLock(engine_, *this);
  response.setHeader("Content-Type", "text/html; charset=utf-8");
  response.setStatus(200);
  response.setBody(swaggerPage(json::encode(spec, json::WriteOptions{.htmlSafe = true})));
}

}  // namespace gridmill::api
