#include <memory>

#include "auth/role.h"
#include "graphql/explorer_page.h"
#include "graphql/get_request.h"
#include "graphql/handler.h"
#include "main/routes.h"

namespace gridmill::app {

namespace {

// GET /graphql in debug mode: the explorer page; the request is not read.
void serveExplorerPage(http::Request& /*request*/, http::Response& response) {
  response.setHeader("Content-Type", "text/html; charset=utf-8");
  response.setStatus(200);
  response.write(graphql::kExplorerPage);
}

}  // namespace

// The schema is built here, once: a table or column name that GraphQL cannot take stops the
// start-up with the builder's message, in every mode.
Status addGraphQLRoutes(http::Router& router, const Services& services) {
  auto built = graphql::newHandler(services.engine, services.log);
  if (!built) return fail(built.error());
  const auto handler = std::make_shared<const graphql::Handler>(std::move(*built));
  // POST may create records, so it admits only roles that may write, also for a request that
  // only reads. GET never creates (a create field is refused there), so every role may read
  // through it; without a query parameter it is the explorer page in debug mode, and otherwise
  // the method-not-allowed reply that GET had before queries could come this way.
  router.post("/graphql",
              auth::requireWrite([handler](http::Request& request, http::Response& response) {
                handler->serveHTTP(request, response);
              }));
  const bool debug = services.config.debug;
  router.get("/graphql", [handler, debug](http::Request& request, http::Response& response) {
    if (graphql::hasQueryParameter(request.target)) {
      handler->serveGET(request, response);
    } else if (debug) {
      serveExplorerPage(request, response);
    } else {
      response.addHeader("Allow", "POST");
      response.setStatus(405);
    }
  });
  return {};
}

}  // namespace gridmill::app
