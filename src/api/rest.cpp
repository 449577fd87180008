/*
 * Handles the record endpoints over the engine's tables. Each handler finds its table by the
 * route's table parameter while holding the engine lock, answers 404 when there is none, and
 * writes JSON or an error status. Request bodies are decoded before the lock is taken. Creation,
 * change and deletion call the engine's flush before the record is encoded. A listing with query
 * parameters goes through parseRecordQuery and writeQueryAnswer, which uses the query caches under
 * that same lock.
 */
#include "api/rest.h"

#include <string>
#include <string_view>

#include "api/record_json.h"
#include "api/record_query_answer.h"
#include "api/write_json.h"
#include "http/query_string.h"
#include "json/members.h"

namespace gridmill::api {

namespace {

// Decodes a POST or PUT body into its members. Nothing for the JSON literal null, which POST
// refuses and PUT takes as a change of nothing.
Result<std::optional<Object>> decodeRecordBody(std::string_view body) {
  Result<Value> decoded = json::decodeObject(body);
  // A decoding error becomes the failure, with its message wrapped by the prefix "invalid JSON: ".
  // Both callers answer it with 400 and that message.
  if (!decoded) return fail(decoded.error().wrap("invalid JSON: "));
  if (decoded->isNull()) return std::optional<Object>();
  return std::optional<Object>(std::move(decoded->asObject()));
}

}  // namespace

void RestAPI::listTables(http::Request&, http::Response& response) {
  std::vector<std::string> names;
  {
    // The lock covers only the copy of the names. The JSON is built after the lock is released.
    const excel::EngineLock lock(engine_);
    names = engine_.listTables();
  }
  List list;
  list.reserve(names.size());
  for (std::string& name : names) list.emplace_back(std::move(name));
  Object body;
  body.emplace("tables", std::move(list));
  writeJSON(response, 200, Value(std::move(body)));
}

void RestAPI::listRecords(http::Request& request, http::Response& response) {
  // The lock is held until the answer is encoded, because the page and the plain list read the
  // table's records directly.
  const excel::EngineLock lock(engine_);
  const excel::Table* table = engine_.getTable(request.param("table"));
  if (!table) return writeError(response, 404, "table not found");
  // An empty query string, or one the parser finds holds no query parameter, falls through to the
  // plain list of all records.
  if (const std::string_view query = http::queryString(request.target); !query.empty()) {
    const auto parsed = parseRecordQuery(query, *table);
    if (!parsed) return writeFailure(response, parsed.error());
    if (*parsed) return writeQueryAnswer(request, response, *table, **parsed);
  }
  writeJSONText(response, 200, encodeRecordList(*table));
}

void RestAPI::writeQueryAnswer(const http::Request& request, http::Response& response,
                               const excel::Table& table, const RecordQuery& query) {
  // The links are built from the path alone, and answerRecordQuery adds the query pairs back. Both
  // headers are set before the body is written.
  RecordQueryAnswer answer =
      answerRecordQuery(table, query, http::targetPath(request.target), queryCaches_);
  response.setHeader("X-Total-Count", std::to_string(answer.total));
  if (!answer.links.empty()) response.setHeader("Link", std::move(answer.links));
  writeJSONText(response, 200, std::move(answer.body));
}

void RestAPI::getRecord(http::Request& request, http::Response& response) {
  const excel::EngineLock lock(engine_);
  const excel::Table* table = engine_.getTable(request.param("table"));
  if (!table) return writeError(response, 404, "table not found");
  // A negative position means no record holds that ID. The cast to size_t comes only after that
  // check.
  const long at = table->findByID(request.param("id"));
  if (at < 0) return writeError(response, 404, "record not found");
  writeJSONText(response, 200, encodeRecord(*table, table->at(static_cast<size_t>(at))));
}

void RestAPI::createRecord(http::Request& request, http::Response& response) {
  // Decoding happens before the lock, so a malformed body is refused without waiting for the
  // engine.
  auto members = decodeRecordBody(request.body);
  if (!members) return writeError(response, 400, members.error().message());
  if (!*members) return writeError(response, 400, "invalid JSON: expected a JSON object, got null");

  const excel::EngineLock lock(engine_);
  excel::Table* table = engine_.getTable(request.param("table"));
  if (!table) return writeError(response, 404, "table not found");
  // insert gives the new record's position or an error. writeFailure chooses the status from that
  // error.
  const auto at = table->insert(std::move(**members));
  if (!at) return writeFailure(response, at.error());
  // The change is written back before the answer is sent. A failed flush answers with its error in
  // place of the record.
  if (auto flushed = engine_.flush(); !flushed) return writeFailure(response, flushed.error());
  writeJSONText(response, 201, encodeRecord(*table, table->at(*at)));
}

void RestAPI::updateRecord(http::Request& request, http::Response& response) {
  auto members = decodeRecordBody(request.body);
  if (!members) return writeError(response, 400, members.error().message());

  const excel::EngineLock lock(engine_);
  excel::Table* table = engine_.getTable(request.param("table"));
  if (!table) return writeError(response, 404, "table not found");
  const long at = table->findByID(request.param("id"));
  if (at < 0) return writeError(response, 404, "record not found");
  const auto position = static_cast<size_t>(at);
  // A body of null changes nothing.
  if (*members) {
    // The body's members are merged into the record at that position. A failed update leaves out
    // the flush.
    if (auto updated = table->update(position, std::move(**members)); !updated)
      return writeFailure(response, updated.error());
  }
  // The flush runs even when a null body changed nothing.
  if (auto flushed = engine_.flush(); !flushed) return writeFailure(response, flushed.error());
  writeJSONText(response, 200, encodeRecord(*table, table->at(position)));
}

void RestAPI::deleteRecord(http::Request& request, http::Response& response) {
  const excel::EngineLock lock(engine_);
  excel::Table* table = engine_.getTable(request.param("table"));
  if (!table) return writeError(response, 404, "table not found");
  const long at = table->findByID(request.param("id"));
  if (at < 0) return writeError(response, 404, "record not found");
  // Erasing happens before the flush. Success answers 204 with no body.
  table->erase(static_cast<size_t>(at));
  if (auto flushed = engine_.flush(); !flushed) return writeFailure(response, flushed.error());
  writeJSON(response, 204);
}

std::shared_ptr<RestAPI> newRestAPI(excel::Engine& engine, const logger::Logger& log) {
  return std::make_shared<RestAPI>(engine, log);
}

}  // namespace gridmill::api
