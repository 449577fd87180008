// DDLHandler is the set of schema-change endpoints: create and drop a sheet, create (redefine)
// and drop a table. Each validates its input, takes the engine lock, calls the engine's schema
// operation, stores the result with the write-back and answers with a small JSON status object.
// Names the workbook could not store as sheets, and names that would share a sheet with another
// table (sheet names ignore letter case), are refused before anything changes.
// Thread-safety: the handlers run concurrently; each takes the engine lock once, after decoding
// and validating its request body, and holds it until its answer has been written.
#pragma once

#include <memory>

#include "excel/engine.h"
#include "http/request.h"
#include "http/response.h"
#include "logger/logger.h"

namespace gridmill::api {

// The most columns a sheet can hold (A to XFD).
inline constexpr size_t kMaxColumns = 16384;

class DDLHandler {
 public:
  DDLHandler(excel::Engine& engine, const logger::Logger& log) : engine_(engine), log_(log) {}

  // POST /api/ddl/sheets {"name"}: 201 {"sheet", "status": "created"}.
  void createSheet(http::Request& request, http::Response& response);
  // DELETE /api/ddl/sheets/{sheet}: 200 {"sheet", "status": "deleted"}.
  void dropSheet(http::Request& request, http::Response& response);
  // POST /api/ddl/tables {"sheet", "name", "columns"}: 201 {"columns", "sheet", "status",
  // "table"}. The table named by "sheet" (or a new one) gets the columns, no records and the
  // name "name".
  void createTable(http::Request& request, http::Response& response);
  // DELETE /api/ddl/tables/{table}: 200 {"status": "deleted", "table"}; the table stays listed
  // with no columns and its records as null.
  void dropTable(http::Request& request, http::Response& response);

 private:
  excel::Engine& engine_;
  [[maybe_unused]] const logger::Logger& log_;  // the handlers write no log lines
};

std::shared_ptr<DDLHandler> newDDLHandler(excel::Engine& engine, const logger::Logger& log);

}  // namespace gridmill::api
