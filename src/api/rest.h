// RestAPI is the set of record endpoints: the list of tables, the records of one table, and the
// reading, creation, change and deletion of one record, addressed by the text form of its ID.
// Every change is stored in the workbook by the engine's write-back before the answer is sent.
// Thread-safety: the handlers run concurrently; each takes the engine lock once, after decoding
// its request body, and holds it until its answer (records included) has been encoded.
#pragma once

#include <memory>

#include "api/record_query.h"
#include "api/record_query_answer.h"
#include "excel/engine.h"
#include "http/request.h"
#include "http/response.h"
#include "logger/logger.h"

namespace gridmill::api {

class RestAPI {
 public:
  RestAPI(excel::Engine& engine, const logger::Logger& log) : engine_(engine), log_(log) {}

  // GET /api/tables: 200 {"tables": [names]}.
  void listTables(http::Request& request, http::Response& response);
  // GET /api/{table}: 200 with the records, null for a dropped table; 404 "table not found".
  // A query string with query parameters (record_query.h) selects, sorts, pages and projects
  // them, with the headers X-Total-Count and (with a limit) Link; 400 for a parameter in error.
  void listRecords(http::Request& request, http::Response& response);
  // POST /api/{table}: 201 with the new record; 400 "invalid JSON: ..." or a value a cell cannot
  // hold, 404, 409 for an ID another record holds or a full worksheet, 503.
  void createRecord(http::Request& request, http::Response& response);
  // GET /api/{table}/{id}: 200 with the record; 404 "table not found" / "record not found".
  void getRecord(http::Request& request, http::Response& response);
  // PUT /api/{table}/{id}: merges the body into the record; 200 with the whole record, 409 for
  // an ID another record holds.
  void updateRecord(http::Request& request, http::Response& response);
  // DELETE /api/{table}/{id}: removes the first record of that ID; 204 without a body.
  void deleteRecord(http::Request& request, http::Response& response);

 private:
  void writeQueryAnswer(const http::Request& request, http::Response& response,
                        const excel::Table& table, const RecordQuery& query)
      REQUIRES(engine_.mutex());

  excel::Engine& engine_;
  // The sorted orders and equality indexes of recent queries, used under the engine lock.
  QueryCaches queryCaches_ GUARDED_BY(engine_.mutex());
  [[maybe_unused]] const logger::Logger& log_;  // the record handlers write no log lines
};

std::shared_ptr<RestAPI> newRestAPI(excel::Engine& engine, const logger::Logger& log);

}  // namespace gridmill::api
