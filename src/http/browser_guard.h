// The middleware that keeps pages in a web browser from using the server against its user:
// the Host check against DNS rebinding, the refusal of cross-site writes, and CORS for the
// origins the user allowed. Each refusal is 403 with the error body {"error": "..."}.
// Thread-safety: the policies are built at start-up and only read afterwards.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "http/router.h"

namespace gridmill::http {

// Called with the message and the refused request, to log the refusal.
using RefusalLog = std::function<void(std::string_view message, const Request& request)>;

// Which Host headers are accepted. With checked false every Host is.
struct HostPolicy {
  bool checked = false;
  // Names accepted beside the loopback ones (localhost, 127.0.0.0/8, [::1]), in lower case.
  std::vector<std::string> extraNames;
};

// The policy for a server listening on listenHost with the names of a comma-separated list
// accepted as well: checked while it listens on a loopback name or address, elsewhere only when
// the list names something.
HostPolicy makeHostPolicy(std::string_view listenHost, std::string_view extraNames);

// The Host check: when checked, a request whose Host names anything but a loopback name or one
// of the extra names (any port) is refused before routing. A request without Host passes.
Middleware hostCheckMiddleware(HostPolicy policy, RefusalLog log);

// Which origins may call the API from browser pages: normal forms (see normalOrigin), or "*"
// for every origin.
struct OriginPolicy {
  std::vector<std::string> allowed;
  bool allows(std::string_view origin) const;
  bool any() const { return !allowed.empty(); }
};

// The policy of a comma-separated list of origins; fails naming an entry that is neither "*" nor
// an http or https origin.
Result<OriginPolicy> makeOriginPolicy(std::string_view origins);

// Cross-site write refusal and CORS. A request with any method but GET and HEAD whose Origin
// differs from the request's own origin (scheme, host and port), or that carries
// "Sec-Fetch-Site: cross-site", is refused before its body is decoded, unless the policy allows
// its origin. For an allowed origin, a preflight (OPTIONS with Access-Control-Request-Method)
// answers 204 with the methods the route has, and every reply carries
// Access-Control-Allow-Origin, Vary: Origin and Access-Control-Expose-Headers. Without allowed
// origins no CORS header is ever sent.
Middleware crossOriginMiddleware(OriginPolicy policy, RefusalLog log);

}  // namespace gridmill::http
