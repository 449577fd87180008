// The route table: the request middleware and every route with its guard and handler object.
// Each group of routes is added by its own function, in the order of the table.
// Thread-safety: built once at start-up; the router is only read afterwards.
#pragma once

#include "auth/role.h"
#include "config/config.h"
#include "core/error.h"
#include "excel/engine.h"
#include "http/router.h"
#include "logger/logger.h"

namespace gridmill::app {

// What the handlers are built from; all of it lives until the process ends.
struct Services {
  const config::Config& config;
  const logger::Logger& log;
  excel::Engine& engine;
  const auth::Handler& role;
};

// The router with its middleware and routes. Fails when the GraphQL handler cannot be built.
Result<http::Router> buildRouter(const Services& services);

// GET /health: {"status":"ok"} without touching the engine.
void addHealthRoute(http::Router& router);
// GET /api/tables and the record routes of the /api/{table} group.
void addRecordRoutes(http::Router& router, const Services& services);
// POST /graphql; GET /graphql for requests that create nothing, and in debug mode the explorer
// page on GET /graphql without a query parameter.
Status addGraphQLRoutes(http::Router& router, const Services& services);
// In debug mode: GET /openapi.json, /swagger and /swagger/*.
void addAPIDescriptionRoutes(http::Router& router, const Services& services);
// POST /api/sql.
void addSQLRoute(http::Router& router, const Services& services);
// The schema-change routes of the /api/ddl group.
void addSchemaRoutes(http::Router& router, const Services& services);

}  // namespace gridmill::app
