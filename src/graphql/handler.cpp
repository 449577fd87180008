#include "graphql/handler.h"

#include <set>
#include <utility>

#include "gql/execute.h"
#include "graphql/get_request.h"
#include "graphql/resolvers.h"
#include "json/members.h"

namespace gridmill::graphql {

namespace {

constexpr std::string_view kQueryType = "Query";

// The one reply for a body that cannot be decoded, whatever was wrong with it.
constexpr std::string_view kInvalidJSON = R"({"error":"invalid JSON"})";

// The refusal of a create field over GET, where a link or an image could send it.
constexpr std::string_view kCreateNeedsPOST =
    R"({"error":"method not allowed: a create field runs only in a POST request"})";

}  // namespace

std::vector<gql::ArgumentDef> buildInputArgs(const excel::Table& table) {
  std::vector<gql::ArgumentDef> args;
  std::set<std::string_view> seen;
  for (const std::string& column : table.columns()) {
    // A repeated header text is one argument, as it is one field.
    if (seen.insert(column).second) args.emplace_back(column, "String");
  }
  return args;
}

gql::ObjectTypeDef Handler::buildObjectType(std::string_view tableName, const excel::Table& table,
                                            size_t& columnFields) const {
  std::vector<gql::FieldDef> fields;
  std::set<std::string_view> seen;
  excel::Engine* engine = engine_;
  ColumnFields columns{std::string(tableName), {}, columnFields};
  for (const std::string& column : table.columns()) {
    // A repeated header text is one field: the record shows its rightmost column.
    if (!seen.insert(column).second) continue;
    columns.columns.push_back(column);
    gql::FieldDef& field = fields.emplace_back(column, "String");
    field.resolveText = [engine, tableName = std::string(tableName), column,
                         number = columnFields++](const Value& parent, void* context,
                                                  std::string& scratch) {
      engine->assertLocked();  // the request's hold (serveHTTP)
      return resolveColumnText(*engine, tableName, column, number, parent, context, scratch);
    };
  }
  gql::ObjectTypeDef type(std::string(tableName), std::move(fields));
  type.resolveTexts = [engine, columns = std::move(columns)](
                          const Value& parent, void* context, std::span<const uint32_t> asked,
                          std::span<std::optional<std::string_view>> texts,
                          std::span<std::string> scratch) {
    engine->assertLocked();
    resolveColumnTexts(*engine, columns, parent, context, asked, texts, scratch);
  };
  return type;
}

Result<gql::Schema> Handler::buildSchema() const {
  excel::Engine* engine = engine_;
  gql::SchemaDef def;
  def.queryType = std::string(kQueryType);
  // A variable's number or boolean reaches a String argument as its text form (3 gives "3").
  def.stringVariablesTakeTextForm = true;
  std::vector<gql::FieldDef> root;
  root.emplace_back("tables", gql::listOf("String"),
                    [engine](const Value&, const Object&, void*) -> Result<Value> {
                      engine->assertLocked();  // the request's hold (serveHTTP)
                      return resolveTables(*engine);
                    });
  std::vector<gql::ObjectTypeDef> tableTypes;
  size_t columnFields = 0;
  // Start-up builds the schema before requests are served; the lock costs nothing then.
  const excel::EngineLock lock(*engine);
  for (const auto& entry : engine->tables()) {
    // A plain variable, which every compiler lets a lambda capture (a structured binding not).
    const std::string& name = entry.first;
    const excel::Table& table = entry.second;
    tableTypes.push_back(buildObjectType(name, table, columnFields));
    root.emplace_back("get_" + name, name, std::vector<gql::ArgumentDef>{{"id", "String"}},
                      [engine, name](const Value&, const Object& args, void*) -> Result<Value> {
                        engine->assertLocked();
                        return resolveGet(*engine, name, args);
                      });
    root.emplace_back("list_" + name, gql::listOf(name),
                      [engine, name](const Value&, const Object&, void*) -> Result<Value> {
                        engine->assertLocked();
                        return resolveList(*engine, name);
                      });
    root.emplace_back(
        std::string(kCreateFieldPrefix) + name, name, buildInputArgs(table),
        [engine, name](const Value&, const Object& args, void* context) -> Result<Value> {
          engine->assertLocked();
          return resolveCreate(*engine, name, args, context);
        });
  }
  def.objects.emplace_back(std::string(kQueryType), std::move(root));
  for (gql::ObjectTypeDef& type : tableTypes) def.objects.push_back(std::move(type));
  return gql::buildSchema(std::move(def));
}

Result<Handler> newHandler(excel::Engine& engine, const logger::Logger& log) {
  Handler handler(engine, log);
  auto schema = handler.buildSchema();
  if (!schema) return fail(schema.error());
  handler.schema_ = std::move(*schema);
  return handler;
}

Result<GraphQLRequest> decodeRequest(std::string_view body) {
  auto decoded = json::decodeObject(body);
  if (!decoded) return fail(decoded.error());
  GraphQLRequest request;
  if (decoded->isNull()) return request;
  const Object& members = decoded->asObject();
  if (auto read = json::readText(members, "query", request.query); !read) return fail(read.error());
  if (auto read = json::readText(members, "operationName", request.operationName); !read) {
    return fail(read.error());
  }
  if (auto read = json::readObject(members, "variables", request.variables); !read) {
    return fail(read.error());
  }
  return request;
}

void Handler::serveHTTP(http::Request& request, http::Response& response) const {
  const auto decoded = decodeRequest(request.body);
  if (!decoded) {
    http::plainError(response, 400, kInvalidJSON);
    return;
  }
  answer(*decoded, response);
}

void Handler::serveGET(http::Request& request, http::Response& response) const {
  const auto decoded = decodeGetRequest(request.target);
  if (!decoded) {
    http::plainError(response, 400, kInvalidJSON);
    return;
  }
  if (selectsCreateField(*decoded)) {
    response.setHeader("Allow", "POST");
    http::plainError(response, 405, kCreateNeedsPOST);
    return;
  }
  answer(*decoded, response);
}

void Handler::answer(const GraphQLRequest& decoded, http::Response& response) const {
  gql::Request gqlRequest;
  gqlRequest.query = decoded.query;
  gqlRequest.operationName = decoded.operationName;
  gqlRequest.variables = &decoded.variables;

  std::string body;
  {
    // The reply text is written while the fields are resolved, under the lock as the record
    // endpoints write theirs: no tree of values is built for a large list first. The creates of
    // the request share one write-back, so that the lock is held for one however many there are.
    const excel::EngineLock lock(*engine_);
    RequestContext context;
    gqlRequest.context = &context;
    gql::executeJSON(body, schema_, gqlRequest);
    if (context.batch.appended()) {
      if (auto flushed = engine_->flush(); !flushed) {
        context.batch.replay(flushed.error());
        body.clear();
        gql::executeJSON(body, schema_, gqlRequest);
      }
    }
  }
  body += '\n';
  response.setHeader("Content-Type", "application/json");
  response.setStatus(200);
  response.setBody(std::move(body));
}

}  // namespace gridmill::graphql
