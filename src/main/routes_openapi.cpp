#include <memory>

#include "api/openapi.h"
#include "main/routes.h"

namespace gridmill::app {

// The API description exists only in debug mode: without it the three routes are not routed.
void addAPIDescriptionRoutes(http::Router& router, const Services& services) {
  if (!services.config.debug) return;
  const auto openapi =
      std::make_shared<const api::OpenAPI>(api::newOpenAPI(services.engine, services.config.debug));
  router.get("/openapi.json", [openapi](http::Request& request, http::Response& response) {
    openapi->handler(request, response);
  });
  const http::Handler swagger = [openapi](http::Request& request, http::Response& response) {
    openapi->swaggerHandler(request, response);
  };
  router.get("/swagger", swagger);
  router.get("/swagger/*", swagger);
}

}  // namespace gridmill::app
