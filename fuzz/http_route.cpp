// libFuzzer target for the request path: any method and target must be matched by the router
// (with the percent-decoding choice of the routing path) to a handler, a 404 or a 405; never a
// crash, a sanitizer report or a hang.
//
// Build: cmake -DCMAKE_CXX_COMPILER=clang++ -DGRIDMILL_FUZZ=ON ... && ninja fuzz_http_route
// Run:   mkdir -p fuzz/corpus-work/http_route && cp fuzz/corpus/http_route/*
// fuzz/corpus-work/http_route/
//        ./fuzz_http_route -max_total_time=300 fuzz/corpus-work/http_route
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/router.h"

namespace {

using namespace gridmill::http;

// The server's route table, every handler answering 200.
const Router& serverRoutes() {
  static const Router router = [] {
    Router r;
    const Handler ok = [](Request&, Response& response) { response.setStatus(200); };
    r.get("/health", ok);
    r.get("/api/tables", ok);
    r.group("/api/{table}", [&](Router& g) {
      g.get("/", ok);
      g.post("/", ok);
      g.get("/{id}", ok);
      g.put("/{id}", ok);
      g.del("/{id}", ok);
    });
    r.post("/graphql", ok);
    r.get("/graphql", ok);
    r.get("/openapi.json", ok);
    r.get("/swagger", ok);
    r.get("/swagger/*", ok);
    r.post("/api/sql", ok);
    r.group("/api/ddl", [&](Router& g) {
      g.post("/sheets", ok);
      g.del("/sheets/{sheet}", ok);
      g.post("/tables", ok);
      g.del("/tables/{table}", ok);
    });
    return r;
  }();
  return router;
}

}  // namespace

// The first line of the input is the method, the rest the request target.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  Request request;
  request.method = std::string(input.substr(0, newline));
  if (!request.setTarget(
          newline == std::string_view::npos ? "/" : std::string(input.substr(newline + 1)))) {
    return 0;
  }
  Response response;
  serverRoutes().route(request, response);
  const int status = response.wireStatus();
  if (status != 200 && status != 404 && status != 405) std::abort();
  return 0;
}
