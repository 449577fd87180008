/*
 * Adds the four schema-change routes under /api/ddl. All of them share one DDL handler made here,
 * and each is wrapped in auth::requireDDL. The member-function pointer picks which of the
 * handler's methods a route calls.
 */
#include "api/ddl.h"
#include "main/routes.h"

namespace gridmill::app {

void addSchemaRoutes(http::Router& router, const Services& services) {
  const auto ddl = api::newDDLHandler(services.engine, services.log);
  // Binds a handler of the one DDLHandler, behind the admin guard.
  const auto guarded = [ddl](void (api::DDLHandler::*handler)(http::Request&, http::Response&)) {
    // The closure copies ddl, so the handler lives as long as any route that holds it.
    return auth::requireDDL([ddl, handler](http::Request& request, http::Response& response) {
      ((*ddl).*handler)(request, response);
    });
  };
  router.group("/api/ddl", [&](http::Router& group) {
    group.post("/sheets", guarded(&api::DDLHandler::createSheet));
    group.del("/sheets/{sheet}", guarded(&api::DDLHandler::dropSheet));
    group.post("/tables", guarded(&api::DDLHandler::createTable));
    group.del("/tables/{table}", guarded(&api::DDLHandler::dropTable));
  });
}

}  // namespace gridmill::app
