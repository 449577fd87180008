/*
 * Adds the single POST /api/sql route. It uses one const SQL handler, shared by pointer, and is
 * wrapped in auth::requireWrite.
 */
#include <memory>

#include "api/sql_handler.h"
#include "main/routes.h"

namespace gridmill::app {

void addSQLRoute(http::Router& router, const Services& services) {
  auto handler =
      std::make_shared<const api::SQLHandler>(api::newSQLHandler(services.engine, services.log));
  router.post("/api/sql",
              auth::requireWrite([handler](http::Request& request, http::Response& response) {
                handler->serveHTTP(request, response);
              }));
}

}  // namespace gridmill::app
