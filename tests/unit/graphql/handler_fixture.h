// Test helper for the GraphQL endpoint: a Handler built on an engine opened on a small workbook,
// and requests served by it without sockets.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../excel/test_workbook.h"
#include "graphql/handler.h"
#include "http/request.h"
#include "http/response.h"
#include "logger/logger.h"

namespace gridmill::graphql::testing {

class HandlerFixture : public ::testing::Test {
 protected:
  explicit HandlerFixture(
      const std::vector<std::pair<std::string, excel::testing::SheetRows>>& sheets)
      : book_(sheets), log_(*logger::newLogger(true, false, "")) {
    auto handler = newHandler(book_.engine(), log_);
    if (!handler) {
      ADD_FAILURE() << handler.error().message();
      return;
    }
    handler_.emplace(std::move(*handler));
  }

  // POST /graphql with the body, through serveHTTP.
  http::Response post(std::string body) { return serve("POST", "/graphql", std::move(body)); }
  // GET of the target (path and query string), through serveGET.
  http::Response get(std::string target) { return serve("GET", std::move(target), {}); }

  excel::testing::TestWorkbook book_;
  logger::Logger log_;
  std::optional<Handler> handler_;

 private:
  http::Response serve(std::string method, std::string target, std::string body) {
    http::Request request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.path = "/graphql";
    request.body = std::move(body);
    http::Response response;
    if (request.method == "GET") {
      handler_->serveGET(request, response);
    } else {
      handler_->serveHTTP(request, response);
    }
    return response;
  }
};

}  // namespace gridmill::graphql::testing
