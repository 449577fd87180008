// Request paths: percent-decoding and the choice of the path that routing matches.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gridmill::http {

// Decodes %XX escapes; nothing when a '%' is not followed by two hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view s);

// The standard escaping of a decoded path: unreserved characters and $ & + , / : ; = @ stand as
// they are, every other byte becomes %XX with upper-case digits.
std::string escapePath(std::string_view decoded);

// The path that routing matches for a request target (origin form "/p?q" or absolute form
// "http://host/p?q"): the decoded path, unless the path as sent is escaped in a way the standard
// escaping of the decoded path does not reproduce (an encoded slash, an escaped sub-delimiter such
// as %26, lower-case hex digits): then the path as sent, so that an encoded slash never splits a
// segment, and the router decodes each path parameter it takes from it. An empty path is "/".
// Nothing for a malformed escape.
struct RoutingPath {
  std::string path;
  bool asSent = false;
};
std::optional<RoutingPath> routingPath(std::string_view target);

}  // namespace gridmill::http
