/*
 * Builds two middlewares that guard against requests sent by browser pages. The host check refuses
 * a Host that is neither a loopback name nor an extra name, but only when the policy is checked.
 * The cross-origin check refuses a data-changing request that another site's page sent from an
 * origin the policy does not allow. Both refusals replace the reply with a 403 JSON body before
 * the next handler runs. After the next handler, the cross-origin check adds CORS headers for
 * allowed origins and turns the router's 405 to a preflight into a 204.
 */
#include "http/browser_guard.h"

#include <algorithm>

#include "http/origin.h"
#include "text/text.h"

namespace gridmill::http {

namespace {

// How long a browser may keep a preflight's answer.
constexpr std::string_view kPreflightMaxAge = "600";
// The request headers a page may send beside those every browser allows.
constexpr std::string_view kAcceptedHeaders[] = {"content-type", "x-request-id"};
// Our own reply headers that pages may read.
constexpr std::string_view kExposedHeaders = "Allow, Retry-After, X-Content-Type-Options";
// Headers of some replies only (the pages of a record query), exposed where a reply has them.
constexpr std::string_view kExposedWhenPresent[] = {"Link", "X-Total-Count"};

// The always-exposed list comes first; for example, a reply carrying X-Total-Count but no Link
// gives "Allow, Retry-After, X-Content-Type-Options, X-Total-Count".
std::string exposedHeaders(const Response& response) {
  std::string exposed(kExposedHeaders);
  for (const std::string_view name : kExposedWhenPresent) {
    if (!response.header(name).empty()) {
      exposed += ", ";
      exposed += name;
    }
  }
  return exposed;
}

void refuse(Response& response, std::string_view body) {
  // Starts from an empty Response, so no header or body a later stage already set survives into
  // the 403.
  response = Response();
  response.setHeader("Content-Type", "application/json");
  response.setStatus(403);
  response.write(body);
}

// Splits on commas and trims spaces and tabs, dropping empty items; for example, " a, ,b\t" gives
// ["a", "b"].
std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// Whether a page of another site sent the request, as the browser marks it.
bool sentByAnotherOrigin(const Request& request) {
  // A browser's own cross-site mark decides by itself; only without that mark is the Origin header
  // compared.
  if (text::equalsIgnoreCase(request.header("Sec-Fetch-Site"), "cross-site")) return true;
  // No Origin header counts as the same site, so requests sent by tools that are not browsers
  // pass.
  if (request.headers.find("Origin") == request.headers.end()) return false;
  const auto origin = normalOrigin(request.header("Origin"));
  const auto own = requestOrigin(request.host, request.tls);
  // An Origin or host that cannot be normalised counts as another origin.
  return !origin || !own || *origin != *own;
}

bool changesData(std::string_view method) { return method != "GET" && method != "HEAD"; }

// The headers a preflight asks for that the server accepts, in lower case.
std::vector<std::string> acceptedHeaders(std::string_view asked) {
  std::vector<std::string> out;
  for (auto name : splitList(asked)) {
    // Lowercases ASCII letters only, so matching against the lowercase accepted names ignores
    // letter case.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    if (std::ranges::find(kAcceptedHeaders, name) != std::end(kAcceptedHeaders)) {
      out.push_back(std::move(name));
    }
  }
  return out;
}

// Turns the router's 405 for OPTIONS (one Allow header per method of the route) into the
// preflight's answer; a path without routes keeps its 404.
void answerPreflight(const Request& request, Response& response, std::string_view origin) {
  std::vector<std::string> methods;
  for (const auto& [name, value] : response.headers()) {
    if (text::equalsIgnoreCase(name, "Allow")) methods.push_back(value);
  }
  // Any other reply is left as the router made it; for example, a path without routes keeps its
  // 404.
  if (response.status() != 405 || methods.empty()) return;
  // Sorting gives one Allow-Methods order no matter how the router added the Allow headers.
  std::sort(methods.begin(), methods.end());
  response = Response();
  response.setStatus(204);
  response.setHeader("Access-Control-Allow-Origin", std::string(origin));
  response.setHeader("Vary", "Origin");
  response.setHeader("Access-Control-Allow-Methods", join(methods));
  const auto headers = acceptedHeaders(request.header("Access-Control-Request-Headers"));
  // The header is left out when none of the asked headers is accepted, so the browser refuses
  // those headers.
  if (!headers.empty()) response.setHeader("Access-Control-Allow-Headers", join(headers));
  response.setHeader("Access-Control-Max-Age", std::string(kPreflightMaxAge));
}

}  // namespace

// Extra names may carry a port, which is removed. Checking is on only for a loopback listen host
// or when extra names are given, because otherwise every Host must be served.
HostPolicy makeHostPolicy(std::string_view listenHost, std::string_view extraNames) {
  HostPolicy policy;
  for (const auto& name : splitList(extraNames)) {
    const auto host = parseHostPort(name);
    policy.extraNames.push_back(host ? host->name : name);
  }
  const auto listen = parseHostPort(listenHost);
  policy.checked = isLoopbackName(listenHost) || (listen && isLoopbackName(listen->name)) ||
                   !policy.extraNames.empty();
  return policy;
}

Result<OriginPolicy> makeOriginPolicy(std::string_view origins) {
  OriginPolicy policy;
  for (const auto& entry : splitList(origins)) {
    // "*" is kept as written and matches every origin in allows().
    if (entry == "*") {
      policy.allowed.push_back(entry);
    } else if (const auto normal = normalOrigin(entry)) {
      policy.allowed.push_back(*normal);
    } else {
      return fail("invalid allowed origin " + text::quote(entry) +
                  ": must be * or scheme://host[:port]");
    }
  }
  return policy;
}

Middleware hostCheckMiddleware(HostPolicy policy, RefusalLog log) {
  return [policy, log](Handler next) -> Handler {
    return [policy, log, next](Request& request, Response& response) {
      // A request without a Host passes the check.
      if (policy.checked && !request.host.empty()) {
        const auto host = parseHostPort(request.host);
        const bool accepted =
            host && (isLoopbackName(host->name) ||
                     std::ranges::find(policy.extraNames, host->name) != policy.extraNames.end());
        if (!accepted) {
          if (log) log("refused request for another host", request);
          return refuse(response, R"({"error":"forbidden: host not allowed"})");
        }
      }
      next(request, response);
    };
  };
}

bool OriginPolicy::allows(std::string_view origin) const {
  const auto normal = normalOrigin(origin);
  for (const auto& entry : allowed) {
    if (entry == "*" || (normal && entry == *normal)) return true;
  }
  return false;
}

Middleware crossOriginMiddleware(OriginPolicy policy, RefusalLog log) {
  return [policy, log](Handler next) -> Handler {
    return [policy, log, next](Request& request, Response& response) {
      const std::string origin(request.header("Origin"));
      const bool allowed = !origin.empty() && policy.allows(origin);
      // GET and HEAD are never refused here, and neither is a request from an allowed origin.
      if (changesData(request.method) && !allowed && sentByAnotherOrigin(request)) {
        if (log) log("refused cross-site request", request);
        return refuse(response, R"({"error":"forbidden: cross-site request"})");
      }
      next(request, response);
      // When the policy's any() is false, replies get no CORS headers at all.
      if (!policy.any()) return;
      // Only an OPTIONS request naming Access-Control-Request-Method is a preflight, and it
      // returns without the Vary and allow headers below.
      if (allowed && request.method == "OPTIONS" &&
          request.headers.find("Access-Control-Request-Method") != request.headers.end()) {
        return answerPreflight(request, response, origin);
      }
      // Vary is set even for origins that are not allowed, so caches keep replies apart by Origin.
      response.setHeader("Vary", "Origin");
      if (allowed) {
        response.setHeader("Access-Control-Allow-Origin", origin);
        response.setHeader("Access-Control-Expose-Headers", exposedHeaders(response));
      }
    };
  };
}

}  // namespace gridmill::http
