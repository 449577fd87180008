/*
 * Builds the one HTTP router from the shared services. Middleware is added first, in a fixed
 * order: request IDs, client address, request logging to standard output, host check, cross-origin
 * check, panic recovery to standard error, then the role middleware. After that, each route group
 * is added through its own function. Only the GraphQL step can fail, and its error becomes the
 * result.
 */
#include "main/routes.h"

#include <memory>

#include "http/browser_guard.h"
#include "http/middleware.h"
#include "os/log_file.h"

namespace gridmill::app {

namespace {

// Each sink shares one OutputFile through a shared pointer, so every copy of the sink writes to
// the same file. The write's status is dropped, so a failed log line never affects a request.
http::LineSink standardOutputLines() {
  auto out = std::make_shared<os::OutputFile>(os::OutputFile::standardOutput());
  return [out](std::string_view line) { (void)out->write(line); };
}

http::LineSink standardErrorLines() {
  auto err = std::make_shared<os::OutputFile>(os::OutputFile::standardError());
  return [err](std::string_view text) { (void)err->write(text); };
}

}  // namespace

void addHealthRoute(http::Router& router) {
  router.get(
      "/health",
      [](http::Request&, http::Response& response) {
        response.setHeader("Content-Type", "application/json");
        response.setStatus(200);
        response.write(R"({"status":"ok"})");
      },
      http::Pace::AtOnce);
}

Result<http::Router> buildRouter(const Services& services) {
  http::Router router;
  router.use(http::requestIdMiddleware(
      std::make_shared<http::RequestIds>(http::RequestIds::makePrefix())));
  router.use(http::clientAddressMiddleware());
  router.use(http::requestLogMiddleware(standardOutputLines()));
  const logger::Logger& log = services.log;
  // The lambda holds the logger by reference, which holds because the services live until the
  // process ends. The host and cross-origin middleware share it, and each refusal is logged with
  // the request's origin, host, method and path.
  const http::RefusalLog logRefusal = [&log](std::string_view message,
                                             const http::Request& request) {
    log.info(message, {{"origin", request.header("Origin")},
                       {"host", request.host},
                       {"method", request.method},
                       {"path", request.path}});
  };
  router.use(http::hostCheckMiddleware(
      http::makeHostPolicy(services.config.host, services.config.allowedHosts), logRefusal));
  // Checked at start-up before the router is built (main.cpp).
  auto origins = http::makeOriginPolicy(services.config.allowedOrigins);
  // A policy that could not be made gives way to a default-constructed OriginPolicy rather than
  // failing the build.
  router.use(http::crossOriginMiddleware(origins ? std::move(*origins) : http::OriginPolicy{},
                                         logRefusal));
  router.use(http::recoveryMiddleware(standardErrorLines()));
  router.use(services.role.middleware());

  addHealthRoute(router);
  addRecordRoutes(router, services);
  // On failure the routes added so far go away with the router, and only the error is returned.
  if (auto graphql = addGraphQLRoutes(router, services); !graphql) return fail(graphql.error());
  addAPIDescriptionRoutes(router, services);
  addSQLRoute(router, services);
  addSchemaRoutes(router, services);
  return router;
}

}  // namespace gridmill::app
