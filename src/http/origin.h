// Origins and host names as browsers send them: the Host header's name and port, the Origin
// header's scheme, name and port, and whether a name is the loopback host.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gridmill::http {

// A host and port: the name in lower case, without brackets for an IPv6 literal; the port as
// written, or empty when none was given.
struct HostPort {
  std::string name;
  std::string port;
};

// "example.com:8080", "[::1]:3000", "localhost"; nothing when it is not of that form.
std::optional<HostPort> parseHostPort(std::string_view text);

// Whether a host name is the local machine by definition: localhost (with or without a final
// dot), an IPv4 address in 127.0.0.0/8, or the IPv6 loopback ::1 (also IPv4-mapped).
bool isLoopbackName(std::string_view name);

// An origin "scheme://host[:port]" in its normal form: scheme and host in lower case, the
// default port of http (80) and https (443) left out. Nothing for anything else ("null", a path).
std::optional<std::string> normalOrigin(std::string_view origin);

// The origin of a request itself: its scheme and its Host header, in normal form.
std::optional<std::string> requestOrigin(std::string_view host, bool tls);

}  // namespace gridmill::http
