// Query strings: the part of a request target after its first '?', split into name=value pairs
// at '&' and form-decoded ('+' stands for a blank, %XX for a byte). A pair keeps its text as
// sent, so that a link to the same resource with one parameter changed repeats the others
// byte for byte.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace gridmill::http {

// The query string of a request target: what follows the first '?', or nothing.
std::string_view queryString(std::string_view target);

// The path of a request target as sent, without its query: for the absolute form
// "http://host/p?q" the part from the first '/' after the authority ("/" when it has none).
std::string_view targetPath(std::string_view target);

// A form-encoded text decoded. Error: "malformed escape in the query string".
Result<std::string> formDecode(std::string_view text);

// One name=value pair of a query string, as sent: the whole pair, the name before the first '='
// and the value after it (empty, and hasValue false, for a pair without '=').
struct QueryPair {
  std::string_view text;
  std::string_view name;
  std::string_view value;
  bool hasValue = false;
};

// The pairs of a query string in order; empty pairs ("a=1&&b=2") are left out.
std::vector<QueryPair> splitQuery(std::string_view query);

}  // namespace gridmill::http
