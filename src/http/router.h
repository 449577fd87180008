// Router maps a method and a path to a handler. Patterns are made of literal segments, path
// parameters of one whole non-empty segment ({table}) and a trailing wildcard (*) that matches any
// rest of the path. Per segment a literal is tried before a parameter, and matching falls back to
// the parameter when the literal route has no handler for the method. A group at a prefix serves
// the prefix, the prefix plus slash and every path below it, for every method; its own routes
// match what follows the prefix, "/" standing for the prefix itself.
// No route for the path: 404 "404 page not found". A route for the path but not the method: 405
// with one Allow header per method registered there. A method outside the nine standard ones: 405
// without Allow. HEAD is not answered by GET routes.
// Thread-safety: built on one thread before serving; afterwards only read.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace gridmill::http {

using Handler = std::function<void(Request&, Response&)>;
using Middleware = std::function<Handler(Handler)>;

// Whether a handler may wait (for the engine lock, the file, a long computation) or always
// answers at once; the server runs the latter on its network thread without a hand-off.
enum class Pace { MayWait, AtOnce };

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // Middleware, outermost first; all of it must be installed before the first route.
  void use(Middleware middleware);

  void handle(std::string_view method, std::string_view pattern, Handler handler,
              Pace pace = Pace::MayWait);
  void get(std::string_view pattern, Handler h, Pace pace = Pace::MayWait) {
    handle("GET", pattern, std::move(h), pace);
  }
  void post(std::string_view pattern, Handler h) { handle("POST", pattern, std::move(h)); }
  void put(std::string_view pattern, Handler h) { handle("PUT", pattern, std::move(h)); }
  void del(std::string_view pattern, Handler h) { handle("DELETE", pattern, std::move(h)); }

  // Registers a group of routes at a prefix; build adds the group's routes to the sub-router.
  void group(std::string_view prefix, const std::function<void(Router&)>& build);

  // The whole chain: the middleware around routing. Take it once after all routes are added.
  Handler handler() const;

  // Routing alone, on request.path, without this router's middleware.
  void route(Request& request, Response& response) const;

  // Whether the request goes to a route registered as answering at once (Pace::atOnce) on this
  // router itself; requests for groups, unknown paths and other methods may wait.
  bool answersAtOnce(const Request& request) const;

 private:
  struct Node;
  void routePath(std::string_view path, Request& request, Response& response) const;

  std::unique_ptr<Node> root_;
  std::vector<Middleware> middleware_;
  std::vector<std::unique_ptr<Router>> groups_;
};

}  // namespace gridmill::http
