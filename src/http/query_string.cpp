#include "http/query_string.h"

#include <utility>

#include "http/path.h"

namespace gridmill::http {

std::string_view queryString(std::string_view target) {
  const size_t at = target.find('?');
  return at == std::string_view::npos ? std::string_view() : target.substr(at + 1);
}

std::string_view targetPath(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path.starts_with('/')) return path;
  const size_t scheme = path.find("://");
  if (scheme == std::string_view::npos) return path;
  const size_t slash = path.find('/', scheme + 3);
  return slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
}

Result<std::string> formDecode(std::string_view text) {
  std::string plus(text);
  for (char& c : plus) {
    if (c == '+') c = ' ';
  }
  auto decoded = percentDecode(plus);
  if (!decoded) return fail("malformed escape in the query string");
  return std::move(*decoded);
}

std::vector<QueryPair> splitQuery(std::string_view query) {
  std::vector<QueryPair> pairs;
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view text = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (text.empty()) continue;
    QueryPair pair;
    pair.text = text;
    pair.name = text;
    if (const size_t eq = text.find('='); eq != std::string_view::npos) {
      pair.name = text.substr(0, eq);
      pair.value = text.substr(eq + 1);
      pair.hasValue = true;
    }
    pairs.push_back(pair);
  }
  return pairs;
}

}  // namespace gridmill::http
