// Request is one HTTP request as the router and the handlers see it: method, the target as
// received, the path that routing matched, headers, body, client address, path parameters and
// the values that middleware attaches. Thread-safety: owned by the one task serving the request.
#pragma once

#include <any>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gridmill::http {

// Header names compare without regard to ASCII letter case.
struct HeaderNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};
using Headers = std::multimap<std::string, std::string, HeaderNameLess>;

class Request {
 public:
  std::string method;       // as sent, e.g. "GET"
  std::string target;       // the request URI as received: path and query
  std::string path;         // the path routing matches: decoded, or as sent (see routingPath)
  bool pathAsSent = false;  // path is as sent: the router decodes each parameter it takes
  std::string version = "HTTP/1.1";
  std::string host;        // the Host header value
  std::string remoteAddr;  // peer "ip:port", or the client address from proxy headers
  bool tls = false;
  Headers headers;
  std::string body;

  // Sets the target and the path that routing matches; false for a malformed escape in the path.
  bool setTarget(std::string target);

  // The first value of a header, or the empty text.
  std::string_view header(std::string_view name) const;

  // Path parameters matched by the router ({table}, {id}, {sheet}, and * for a wildcard).
  std::string_view param(std::string_view name) const;
  void setParam(std::string name, std::string value);

  // Values stored by middleware under a key that only its owner can name (the address of a
  // private object), read back by handlers.
  void setValue(const void* key, std::any value) { values_[key] = std::move(value); }
  const std::any* value(const void* key) const;

  // The request identifier given by the request-identifier middleware.
  std::string requestId;

 private:
  std::vector<std::pair<std::string, std::string>> params_;
  std::map<const void*, std::any> values_;
};

}  // namespace gridmill::http
