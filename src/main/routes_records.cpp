#include "api/rest.h"
#include "main/routes.h"

namespace gridmill::app {

void addRecordRoutes(http::Router& router, const Services& services) {
  const auto api = api::newRestAPI(services.engine, services.log);
  // Binds a handler of the one RestAPI, which lives as long as the routes that hold it.
  const auto bind = [api](void (api::RestAPI::*handler)(http::Request&, http::Response&)) {
    return [api, handler](http::Request& request, http::Response& response) {
      ((*api).*handler)(request, response);
    };
  };
  router.get("/api/tables", bind(&api::RestAPI::listTables));
  router.group("/api/{table}", [&](http::Router& group) {
    group.get("/", bind(&api::RestAPI::listRecords));
    group.post("/", auth::requireWrite(bind(&api::RestAPI::createRecord)));
    group.get("/{id}", bind(&api::RestAPI::getRecord));
    group.put("/{id}", auth::requireWrite(bind(&api::RestAPI::updateRecord)));
    group.del("/{id}", auth::requireWrite(bind(&api::RestAPI::deleteRecord)));
  });
}

}  // namespace gridmill::app
