#include "http/router.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "http/path.h"

namespace gridmill::http {

namespace {

constexpr std::array<std::string_view, 9> kKnownMethods = {
    "CONNECT", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", "TRACE"};

bool isKnownMethod(std::string_view method) {
  for (std::string_view known : kKnownMethods) {
    if (known == method) return true;
  }
  return false;
}

// "/a/b/" → {"a", "b", ""}; "/" → {""}.
std::vector<std::string_view> splitSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  path.remove_prefix(1);
  for (;;) {
    const size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

std::string joinSegments(const std::vector<std::string_view>& segments, size_t from) {
  std::string out;
  for (size_t i = from; i < segments.size(); ++i) {
    if (i > from) out += '/';
    out += segments[i];
  }
  return out;
}

bool isParamSegment(std::string_view s) {
  return s.size() >= 2 && s.front() == '{' && s.back() == '}';
}

}  // namespace

struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::string paramName;
  std::unique_ptr<Node> param;
  std::unique_ptr<Node> wildcard;
  std::map<std::string, Handler, std::less<>> handlers;
  std::vector<std::string> atOnce;  // the methods whose handlers answer at once
  const Router* group = nullptr;
};

namespace {

struct Match {
  const Handler* handler = nullptr;
  bool atOnce = false;
  const Router* group = nullptr;
  std::string rest;
  std::vector<std::pair<std::string, std::string>> params;
  bool methodMismatch = false;
  std::vector<std::string> allowed;
};

}  // namespace

Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

void Router::use(Middleware middleware) {
  if (!root_->literals.empty() || root_->param || root_->wildcard || !root_->handlers.empty()) {
    throw std::logic_error("router: middleware must be installed before the first route");
  }
  middleware_.push_back(std::move(middleware));
}

namespace {

template <class NodeT>
NodeT* descend(NodeT* node, std::string_view pattern) {
  if (pattern.empty() || pattern[0] != '/') {
    throw std::logic_error("router: a pattern starts with '/'");
  }
  const auto segments = splitSegments(pattern);
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    if (segment == "*" && i + 1 == segments.size()) {
      if (!node->wildcard) node->wildcard = std::make_unique<NodeT>();
      node = node->wildcard.get();
    } else if (isParamSegment(segment)) {
      if (!node->param) {
        node->param = std::make_unique<NodeT>();
        node->paramName = std::string(segment.substr(1, segment.size() - 2));
      }
      node = node->param.get();
    } else {
      auto& child = node->literals[std::string(segment)];
      if (!child) child = std::make_unique<NodeT>();
      node = child.get();
    }
  }
  return node;
}

template <class NodeT>
bool findRoute(const NodeT& node, const std::vector<std::string_view>& segments, size_t i,
               std::string_view method, Match& match) {
  if (i == segments.size()) {
    if (!node.handlers.empty()) {
      if (const auto it = node.handlers.find(method); it != node.handlers.end()) {
        match.handler = &it->second;
        match.atOnce = std::ranges::find(node.atOnce, method) != node.atOnce.end();
        return true;
      }
      if (!match.methodMismatch) {
        match.methodMismatch = true;
        for (const auto& [allowed, handler] : node.handlers) match.allowed.push_back(allowed);
      }
    }
    if (node.group) {
      match.group = node.group;
      match.rest = "/";
      return true;
    }
    return false;
  }
  const std::string_view segment = segments[i];
  if (const auto it = node.literals.find(segment); it != node.literals.end()) {
    if (findRoute(*it->second, segments, i + 1, method, match)) return true;
  }
  if (node.param && !segment.empty()) {
    match.params.emplace_back(node.paramName, std::string(segment));
    if (findRoute(*node.param, segments, i + 1, method, match)) return true;
    match.params.pop_back();
  }
  if (node.wildcard) {
    const auto& handlers = node.wildcard->handlers;
    if (const auto it = handlers.find(method); it != handlers.end()) {
      match.params.emplace_back("*", joinSegments(segments, i));
      match.handler = &it->second;
      match.atOnce =
          std::ranges::find(node.wildcard->atOnce, method) != node.wildcard->atOnce.end();
      return true;
    }
    if (!match.methodMismatch && !handlers.empty()) {
      match.methodMismatch = true;
      for (const auto& [allowed, handler] : handlers) match.allowed.push_back(allowed);
    }
  }
  if (node.group) {
    match.group = node.group;
    match.rest = "/" + joinSegments(segments, i);
    return true;
  }
  return false;
}

}  // namespace

void Router::handle(std::string_view method, std::string_view pattern, Handler handler, Pace pace) {
  Node* node = descend(root_.get(), pattern);
  node->handlers[std::string(method)] = std::move(handler);
  std::erase(node->atOnce, method);
  if (pace == Pace::AtOnce) node->atOnce.emplace_back(method);
}

void Router::group(std::string_view prefix, const std::function<void(Router&)>& build) {
  auto sub = std::make_unique<Router>();
  build(*sub);
  descend(root_.get(), prefix)->group = sub.get();
  groups_.push_back(std::move(sub));
}

Handler Router::handler() const {
  Handler chain = [this](Request& request, Response& response) { route(request, response); };
  for (auto it = middleware_.rbegin(); it != middleware_.rend(); ++it) chain = (*it)(chain);
  return chain;
}

void Router::route(Request& request, Response& response) const {
  routePath(request.path, request, response);
}

bool Router::answersAtOnce(const Request& request) const {
  const std::string_view path = request.path;
  if (path.empty() || path[0] != '/' || !isKnownMethod(request.method)) return false;
  Match match;
  return findRoute(*root_, splitSegments(path), 0, request.method, match) && match.atOnce;
}

void Router::routePath(std::string_view path, Request& request, Response& response) const {
  if (!isKnownMethod(request.method)) {
    response.setStatus(405);
    return;
  }
  Match match;
  const bool found = !path.empty() && path[0] == '/' &&
                     findRoute(*root_, splitSegments(path), 0, request.method, match);
  if (found) {
    for (auto& [name, value] : match.params) {
      // A segment of a path as sent is decoded on its own; its escapes were checked with the path.
      if (request.pathAsSent) value = percentDecode(value).value_or(value);
      request.setParam(std::move(name), std::move(value));
    }
    if (match.handler) {
      (*match.handler)(request, response);
    } else {
      match.group->routePath(match.rest, request, response);
    }
    return;
  }
  if (match.methodMismatch) {
    for (const std::string& method : match.allowed) response.addHeader("Allow", method);
    response.setStatus(405);
    return;
  }
  plainError(response, 404, "404 page not found");
}

}  // namespace gridmill::http
