// Test helper for the record and schema-change handlers: a small workbook written to a temporary
// folder (every cell an inline string, which the loader types: "7" loads as the integer 7), the
// engine opened on it, and a router with the record and schema-change routes as the server
// registers them, behind the role middleware. The file is read back with the workbook reader.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../excel/test_workbook.h"
#include "api/ddl.h"
#include "api/rest.h"
#include "auth/role.h"
#include "excel/engine.h"
#include "http/path.h"
#include "http/router.h"
#include "logger/logger.h"
#include "xlsx/workbook.h"

namespace gridmill::api::resttest {

using excel::testing::SheetRows;

struct Reply {
  int status;
  std::string body;
  std::string contentType;
};

class TestServer {
 public:
  explicit TestServer(const std::vector<std::pair<std::string, SheetRows>>& sheets,
                      auth::Role role = auth::RoleAdmin)
      : book_(sheets), log_(*logger::newLogger(true, false, "")) {
    if (book_.opened()) addRoutes(role);
  }

  // Sends a request through the router; the lock must be free again afterwards (a handler that
  // kept it would hang the next EngineLock).
  Reply serve(std::string method, std::string target, std::string body = "") {
    http::Request request;
    request.method = std::move(method);
    request.setTarget(std::move(target));
    request.body = std::move(body);
    http::Response response;
    handler_(request, response);
    { const excel::EngineLock lock(engine()); }
    return {response.wireStatus(), response.body(), std::string(response.header("Content-Type"))};
  }

  // The rows of a sheet as the file now holds them; fails the test when the sheet is missing.
  xlsx::Rows fileRows(const std::string& sheet) const {
    auto workbook = xlsx::Workbook::open(path());
    if (!workbook) {
      ADD_FAILURE() << workbook.error().message();
      return {};
    }
    if (!workbook->hasSheet(sheet)) {
      ADD_FAILURE() << "no sheet " << sheet;
      return {};
    }
    auto rows = workbook->readRows(sheet);
    if (!rows) ADD_FAILURE() << rows.error().message();
    return rows ? *rows : xlsx::Rows{};
  }

  std::vector<std::string> fileSheets() const {
    auto workbook = xlsx::Workbook::open(path());
    if (!workbook) return {};
    return workbook->sheetNames();
  }

  // Makes the write-back fail (the workbook path becomes a folder) until restoreFile().
  void breakFile() {
    std::filesystem::rename(path(), path() + ".saved");
    std::filesystem::create_directory(path());
  }
  void restoreFile() {
    std::filesystem::remove(path());
    std::filesystem::rename(path() + ".saved", path());
  }

  excel::Engine& engine() { return book_.engine(); }
  const std::string& path() const { return book_.path(); }
  RestAPI& rest() { return *rest_; }
  DDLHandler& ddl() { return *ddl_; }

 private:
  // The routes as the server registers them, each guard in front of its handler.
  void addRoutes(auth::Role role) {
    rest_ = newRestAPI(engine(), log_);
    ddl_ = newDDLHandler(engine(), log_);
    auto rest = [this](void (RestAPI::*h)(http::Request&, http::Response&)) {
      return [this, h](http::Request& q, http::Response& s) { ((*rest_).*h)(q, s); };
    };
    auto ddl = [this](void (DDLHandler::*h)(http::Request&, http::Response&)) {
      return auth::requireDDL(
          [this, h](http::Request& q, http::Response& s) { ((*ddl_).*h)(q, s); });
    };
    router_.use(auth::newHandler(role).middleware());
    router_.get("/api/tables", rest(&RestAPI::listTables));
    router_.group("/api/{table}", [&](http::Router& g) {
      g.get("/", rest(&RestAPI::listRecords));
      g.post("/", auth::requireWrite(rest(&RestAPI::createRecord)));
      g.get("/{id}", rest(&RestAPI::getRecord));
      g.put("/{id}", auth::requireWrite(rest(&RestAPI::updateRecord)));
      g.del("/{id}", auth::requireWrite(rest(&RestAPI::deleteRecord)));
    });
    router_.group("/api/ddl", [&](http::Router& g) {
      g.post("/sheets", ddl(&DDLHandler::createSheet));
      g.del("/sheets/{sheet}", ddl(&DDLHandler::dropSheet));
      g.post("/tables", ddl(&DDLHandler::createTable));
      g.del("/tables/{table}", ddl(&DDLHandler::dropTable));
    });
    handler_ = router_.handler();
  }

  excel::testing::TestWorkbook book_;
  logger::Logger log_;
  std::shared_ptr<RestAPI> rest_;
  std::shared_ptr<DDLHandler> ddl_;
  http::Router router_;
  http::Handler handler_;
};

}  // namespace gridmill::api::resttest
