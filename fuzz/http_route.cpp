// libFuzzer target for reading a request off the wire and routing it. An input holding a CR LF is
// a raw request: it goes through the server's parser (long fields, trailers, transfer codings,
// the body budget) in pieces, and a request it reads whole is routed. Any other input is a method,
// a line feed and a target for the router alone. Either way the answer is a handler, a 404 or a
// 405, or a refusal by the parser; never a crash, a sanitizer report, an exception or a hang.
//
// Build: cmake -DCMAKE_CXX_COMPILER=clang++ -DGRIDMILL_FUZZ=ON ... && ninja fuzz_http_route
// Run:   mkdir -p fuzz/corpus-work/http_route && cp fuzz/corpus/http_route/*
// fuzz/corpus-work/http_route/
//        ./fuzz_http_route -max_total_time=300 fuzz/corpus-work/http_route
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>

#include "http/request_parser.h"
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

void route(Request& request) {
  Response response;
  serverRoutes().route(request, response);
  const int status = response.wireStatus();
  if (status != 200 && status != 404 && status != 405) std::abort();
}

// Feeds a raw request to the parser in pieces of up to 7 bytes, as a slow client would send it,
// with small limits so that long fields and bodies reach them.
void readRawRequest(std::string_view input) {
  BodyBudget budget(96);
  RequestParser parser(4096, 64, budget);
  boost::beast::error_code ec;
  std::string pending;
  size_t at = 0;
  bool framingChecked = false;
  while (!parser.is_done()) {
    const size_t piece = std::min<size_t>(7, input.size() - at);
    pending.append(input.substr(at, piece));
    at += piece;
    const size_t used = parser.put(boost::asio::buffer(pending), ec);
    pending.erase(0, used);
    if (piece == 0 && used == 0 && !ec) return;
    if (ec == boost::beast::http::error::need_more) {
      if (piece == 0) return;  // the input ended first
      ec = {};
      continue;
    }
    if (ec) return;
    if (parser.is_header_done() && !framingChecked) {
      framingChecked = true;
      if (parser.framingRefusal() != 0 || !parser.holdDeclaredBody()) return;
    }
  }
  Request request;
  request.method = std::string(parser.get().method_string());
  if (!request.setTarget(std::string(parser.get().target()))) return;
  request.body = parser.get().body();
  route(request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.find("\r\n") != std::string_view::npos) {
    readRawRequest(input);
    return 0;
  }
  // The first line of the input is the method, the rest the request target.
  const size_t newline = input.find('\n');
  Request request;
  request.method = std::string(input.substr(0, newline));
  if (!request.setTarget(
          newline == std::string_view::npos ? "/" : std::string(input.substr(newline + 1)))) {
    return 0;
  }
  route(request);
  return 0;
}
