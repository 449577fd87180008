#include "api/ddl.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/write_json.h"
#include "json/members.h"
#include "text/text.h"
#include "xlsx/sheet_name.h"

namespace gridmill::api {

namespace {

struct CreateSheetReq {
  std::string name;
};

struct CreateTableReq {
  std::string sheet;
  std::string name;
  std::vector<std::string> columns;
};

// Decodes a body that must be one JSON object; every failure is the 400 message.
Result<Object> decodeRequest(std::string_view body) {
  Result<Value> decoded = json::decodeObject(body);
  if (!decoded) return fail(decoded.error().wrap("invalid JSON: "));
  if (decoded->isNull()) return fail("invalid JSON: expected a JSON object, got null");
  return std::move(decoded->asObject());
}

Result<CreateSheetReq> decodeCreateSheet(std::string_view body) {
  auto object = decodeRequest(body);
  if (!object) return fail(object.error());
  CreateSheetReq req;
  if (auto read = json::readText(*object, "name", req.name); !read)
    return fail(read.error().wrap("invalid JSON: "));
  return req;
}

Result<CreateTableReq> decodeCreateTable(std::string_view body) {
  auto object = decodeRequest(body);
  if (!object) return fail(object.error());
  CreateTableReq req;
  Status read = json::readText(*object, "sheet", req.sheet);
  if (read) read = json::readText(*object, "name", req.name);
  if (read) read = json::readTextList(*object, "columns", req.columns);
  if (!read) return fail(read.error().wrap("invalid JSON: "));
  return req;
}

// A name the workbook cannot store as a sheet would give a table that never reaches the file.
Status checkStorableName(std::string_view name) {
  if (auto valid = xlsx::checkSheetName(name); !valid)
    return fail(valid.error().wrap("invalid sheet name " + text::quote(name) + ": "));
  return {};
}

// Refuses a new name that differs only in letter case from a table's name or from a sheet of the
// workbook: the workbook holds such names as one sheet, and two tables never share a sheet.
Status checkNoCaseConflict(excel::Engine& engine, std::string_view name) REQUIRES(engine.mutex()) {
  for (const auto& [other, table] : engine.tables()) {
    if (other != name && xlsx::sameSheetName(other, name))
      return fail("sheet " + text::quote(name) + " conflicts with table " + text::quote(other));
  }
  if (const auto sheet = engine.sheetNamedLike(name); sheet && *sheet != name)
    return fail("sheet " + text::quote(name) + " conflicts with sheet " + text::quote(*sheet));
  return {};
}

// The table that createTable makes: the source table's entry (its columns replaced, its records
// dropped from memory) moved to the new name, or a new table under the new name. A source table
// is never made under the "sheet" name, so a dropped sheet of that name stays dropped.
Status defineTable(excel::Engine& engine, const CreateTableReq& req) REQUIRES(engine.mutex()) {
  if (engine.getTable(req.sheet)) {
    if (auto defined = engine.createTable(req.sheet, req.columns, {}); !defined) return defined;
    engine.renameTable(req.sheet, req.name);
    return {};
  }
  if (!engine.getTable(req.name)) {
    if (auto created = engine.createSheet(req.name); !created) return created;
  }
  return engine.createTable(req.name, req.columns, {});
}

Value statusBody(std::string_view key, std::string_view name, std::string_view status) {
  Object body;
  body.emplace(std::string(key), name);
  body.emplace("status", status);
  return body;
}

}  // namespace

void DDLHandler::createSheet(http::Request& request, http::Response& response) {
  auto req = decodeCreateSheet(request.body);
  if (!req) return writeError(response, 400, req.error().message());
  if (req->name.empty()) return writeError(response, 400, "name is required");
  if (auto valid = checkStorableName(req->name); !valid)
    return writeError(response, 400, valid.error().message());

  const excel::EngineLock lock(engine_);
  if (!engine_.getTable(req->name)) {
    if (auto free = checkNoCaseConflict(engine_, req->name); !free)
      return writeError(response, 409, free.error().message());
  }
  if (auto created = engine_.createSheet(req->name); !created)
    return writeFailure(response, created.error());
  if (auto flushed = engine_.flush(); !flushed) return writeFailure(response, flushed.error());
  writeJSON(response, 201, statusBody("sheet", req->name, "created"));
}

void DDLHandler::dropSheet(http::Request& request, http::Response& response) {
  const std::string name(request.param("sheet"));
  if (name.empty()) return writeError(response, 400, "sheet name required");

  const excel::EngineLock lock(engine_);
  if (auto dropped = engine_.dropSheet(name); !dropped)
    return writeFailure(response, dropped.error());
  if (auto flushed = engine_.flush(); !flushed) return writeFailure(response, flushed.error());
  writeJSON(response, 200, statusBody("sheet", name, "deleted"));
}

void DDLHandler::createTable(http::Request& request, http::Response& response) {
  auto req = decodeCreateTable(request.body);
  if (!req) return writeError(response, 400, req.error().message());
  if (req->sheet.empty() || req->name.empty() || req->columns.empty())
    return writeError(response, 400, "sheet, name, and columns are required");
  if (req->columns.size() > kMaxColumns) {
    return writeError(response, 400,
                      "too many columns: " + std::to_string(req->columns.size()) +
                          " (a sheet holds at most " + std::to_string(kMaxColumns) + ")");
  }
  if (auto valid = checkStorableName(req->name); !valid)
    return writeError(response, 400, valid.error().message());
  if (auto fits = excel::checkColumnNames(req->columns); !fits)
    return writeFailure(response, fits.error());

  const excel::EngineLock lock(engine_);
  if (const excel::Table* existing = engine_.getTable(req->name)) {
    // Redefining a table would discard its records; an empty one (new or dropped) may be.
    if (!existing->rows().empty()) {
      return writeError(response, 409,
                        "table " + text::quote(req->name) + " already exists and holds records");
    }
  } else if (auto free = checkNoCaseConflict(engine_, req->name); !free) {
    return writeError(response, 409, free.error().message());
  }
  if (auto defined = defineTable(engine_, *req); !defined)
    return writeError(response, 409, defined.error().message());
  if (auto flushed = engine_.flush(); !flushed) return writeFailure(response, flushed.error());

  List columns(req->columns.begin(), req->columns.end());
  Object body;
  body.emplace("columns", std::move(columns));
  body.emplace("sheet", req->sheet);
  body.emplace("status", "created");
  body.emplace("table", req->name);
  writeJSON(response, 201, Value(std::move(body)));
}

void DDLHandler::dropTable(http::Request& request, http::Response& response) {
  const std::string name(request.param("table"));
  if (name.empty()) return writeError(response, 400, "table name required");

  const excel::EngineLock lock(engine_);
  if (auto dropped = engine_.dropTable(name); !dropped)
    return writeFailure(response, dropped.error());
  if (auto flushed = engine_.flush(); !flushed) return writeFailure(response, flushed.error());
  writeJSON(response, 200, statusBody("table", name, "deleted"));
}

std::shared_ptr<DDLHandler> newDDLHandler(excel::Engine& engine, const logger::Logger& log) {
  return std::make_shared<DDLHandler>(engine, log);
}

}  // namespace gridmill::api
