// Handler publishes the tables through GraphQL: a schema built once from the tables at start-up
// (a root type "Query" with the field "tables" and, per table, get_<table>, list_<table> and
// create_<table>; one object type per table with a String field per column; every position a
// nullable String, no argument required) and the endpoint POST /graphql that runs requests
// against it under the engine lock.
//
// The schema never changes after start-up: tables created later have no fields until the next
// start, tables dropped later keep theirs, and the resolvers act on the tables as they are when a
// request runs. Table and column names reach the schema builder unchanged, so a name that is no
// GraphQL name, a table without columns or a table named like another type of the schema stops
// the start-up with the builder's message.
//
// Thread-safety: immutable after newHandler and shared by all requests; serveHTTP takes the engine
// lock around execution only, and the resolvers run inside that hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/value.h"
#include "excel/engine.h"
#include "gql/schema.h"
#include "http/request.h"
#include "http/response.h"
#include "logger/logger.h"

namespace gridmill::graphql {

struct GraphQLRequest;

class Handler {
 public:
  Handler(excel::Engine& engine, const logger::Logger& log) : engine_(&engine), log_(&log) {}

  // The schema of the tables the engine holds now. The engine is read without the lock: this
  // runs at start-up, before requests are served. Errors: the builder's first violation.
  Result<gql::Schema> buildSchema() const;
  // A table's object type: one String field per distinct column name, in column order. Its
  // column fields take the numbers from columnFields on (ColumnLookups), which moves past them.
  gql::ObjectTypeDef buildObjectType(std::string_view tableName, const excel::Table& table,
                                     size_t& columnFields) const;

  // POST /graphql: decodes the body, executes it under the engine lock and answers 200 with the
  // GraphQL response, or 400 {"error":"invalid JSON"} as plain text when the body cannot be
  // decoded.
  void serveHTTP(http::Request& request, http::Response& response) const;
  // GET /graphql with a query parameter (get_request.h): answers as serveHTTP does for the same
  // request, 400 {"error":"invalid JSON"} for parameters that cannot be decoded, and 405 with
  // "Allow: POST" when the operation selects a create field, before the lock is taken.
  void serveGET(http::Request& request, http::Response& response) const;

  const gql::Schema& schema() const { return schema_; }

 private:
  friend Result<Handler> newHandler(excel::Engine& engine, const logger::Logger& log);

  // Executes a decoded request under the engine lock and answers 200 with the response.
  void answer(const GraphQLRequest& decoded, http::Response& response) const;

  gql::Schema schema_;
  excel::Engine* engine_;
  // Held for the handler's owner; nothing here writes log records.
  [[maybe_unused]] const logger::Logger* log_;
};

// A handler with the schema of the engine's tables, or the builder's error unchanged.
Result<Handler> newHandler(excel::Engine& engine, const logger::Logger& log);

// The root fields that append records are named this prefix followed by the table name.
inline constexpr std::string_view kCreateFieldPrefix = "create_";

// The arguments of a table's create field: one String argument per distinct column name, in
// column order.
std::vector<gql::ArgumentDef> buildInputArgs(const excel::Table& table);

// A decoded POST /graphql body. Member names match without regard to letter case; a missing or
// null member is the empty text or no variables.
struct GraphQLRequest {
  std::string query;
  std::string operationName;
  Object variables;
};

// Decodes a request body: a JSON object or null (an empty request). Errors: an empty body,
// malformed JSON, another JSON value, or a member of the wrong type.
Result<GraphQLRequest> decodeRequest(std::string_view body);

}  // namespace gridmill::graphql
