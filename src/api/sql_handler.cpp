#include "api/sql_handler.h"

#include "api/sql_exec.h"
#include "api/sql_exec_json.h"
#include "api/sql_parser.h"
#include "api/write_json.h"
#include "auth/role.h"
#include "json/members.h"

namespace gridmill::api {

SQLHandler newSQLHandler(excel::Engine& engine, const logger::Logger& log) {
  return SQLHandler(engine, log);
}

Result<std::string> decodeQuery(std::string_view body) {
  auto decoded = json::decodeObject(body);
  if (!decoded) return fail(decoded.error());
  std::string query;
  if (decoded->isObject()) {
    if (auto read = json::readText(decoded->asObject(), "query", query); !read) {
      return fail(read.error());
    }
  }
  return query;
}

void SQLHandler::serveHTTP(http::Request& request, http::Response& response) const {
  auto query = decodeQuery(request.body);
  if (!query) {
    writeError(response, 400, "invalid JSON: " + query.error().message());
    return;
  }
  auto statement = parseSQL(*query);
  if (!statement) {
    writeError(response, 400, "parse error: " + statement.error().message());
    return;
  }
  // Wherever the handler is mounted without the write guard, changing statements still need
  // write access; a SELECT does not.
  if (changesTables(statement->verb) && !auth::canWrite(auth::roleFromContext(request))) {
    writeError(response, 403, "forbidden: write access required");
    return;
  }

  // Held until the reply is written: a result refers to the table's own records.
  const excel::EngineLock lock(engine_);
  auto result = execute(engine_, *statement);
  if (!result) {
    writeError(response, 400, result.error().message());
    return;
  }
  writeJSONText(response, 200, encodeResult(*result));
}

}  // namespace gridmill::api
