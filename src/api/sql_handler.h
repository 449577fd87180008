// SQLHandler serves POST /api/sql: a JSON body {"query": "<one statement>"} is decoded and parsed
// without the lock, a changing statement is refused to a caller who cannot write, and the
// statement runs under the engine's lock, held across execution, the write-back and the encoding
// of the reply. Every success is answered 200, every failure of its own (write-back included)
// 400 with the error body, a refused role 403.
// Thread-safety: built once at start-up and shared by all requests; it keeps no state of its own.
#pragma once

#include <string>

#include "core/error.h"
#include "excel/engine.h"
#include "http/request.h"
#include "http/response.h"
#include "logger/logger.h"

namespace gridmill::api {

class SQLHandler {
 public:
  SQLHandler(excel::Engine& engine, const logger::Logger& log) : engine_(engine), log_(log) {}

  void serveHTTP(http::Request& request, http::Response& response) const;

 private:
  excel::Engine& engine_;
  // Held for the handler's owner; the SQL endpoint writes no log lines.
  [[maybe_unused]] const logger::Logger& log_;
};

SQLHandler newSQLHandler(excel::Engine& engine, const logger::Logger& log);

// The statement text of a request body: the member "query", matched without regard to letter
// case; a missing member or null gives the empty text, and so does the body null. Errors are the
// decoder's messages ("EOF" for an empty body) or a member of another type.
Result<std::string> decodeQuery(std::string_view body);

}  // namespace gridmill::api
