// OpenAPI is the API description served in debug mode: an OpenAPI 3.0.3 document of the record,
// SQL and schema-change endpoints of the tables the engine holds at the moment of each request,
// as JSON on GET /openapi.json (Handler) and inside the Swagger UI page on GET /swagger
// (swaggerHandler). The document is built anew for every request, so it follows tables created
// and dropped while the server runs.
// Thread-safety: read-only after construction and shared by all requests. Spec and buildPaths
// read the engine's tables, so their caller holds the engine lock; the two handlers take it
// themselves while they build the document and release it before encoding.
#pragma once

#include "core/value.h"
#include "excel/engine.h"
#include "excel/table.h"
#include "http/request.h"
#include "http/response.h"

namespace gridmill::api {

class OpenAPI {
 public:
  OpenAPI(excel::Engine& engine, bool debug) : engine_(engine), debug_(debug) {}

  // The whole document; with debug set it carries the fixed "servers" entry. Needs the lock.
  Object spec() const;
  // The "paths" object: the fixed paths and those of every table, a later entry under the same
  // path replacing an earlier one. Needs the lock.
  Object buildPaths() const;

  // GET /openapi.json: the document as indented JSON (two blanks per level) and a line feed.
  void handler(http::Request& request, http::Response& response) const;
  // GET /swagger and /swagger/*: the Swagger UI page with the document inside it.
  void swaggerHandler(http::Request& request, http::Response& response) const;

 private:
  excel::Engine& engine_;
  bool debug_;
};

inline OpenAPI newOpenAPI(excel::Engine& engine, bool debug) { return OpenAPI(engine, debug); }

// The record schema of a table: an object whose properties are its columns, each described as
// text, all of them required in column order (a repeated name is one property, listed twice).
Object tableSchema(const excel::Table& table);

}  // namespace gridmill::api
