#include "api/record_page.h"

#include <algorithm>
#include <optional>

#include "http/query_string.h"

namespace gridmill::api {

namespace {

// The positions of the four pages, in offsets or page numbers.
struct PageLinks {
  size_t first = 0;
  std::optional<size_t> prev;
  std::optional<size_t> next;
  size_t last = 0;
};

PageLinks offsetLinks(size_t limit, size_t offset, size_t total) {
  PageLinks links;
  links.last = limit > 0 && total > 0 ? (total - 1) / limit * limit : 0;
  if (offset > 0) links.prev = std::min(offset > limit ? offset - limit : 0, links.last);
  if (limit > 0 && offset < total && total - offset > limit) links.next = offset + limit;
  return links;
}

PageLinks pageNumberLinks(size_t limit, size_t page, size_t total) {
  PageLinks links;
  links.first = 1;
  links.last = limit > 0 && total > 0 ? (total - 1) / limit + 1 : 1;
  if (page > 1) links.prev = std::min(page - 1, links.last);
  if (page < links.last) links.next = page + 1;
  return links;
}

// The request's query with the pairs named control replaced by one holding value, where the
// first of them stood (or at the end).
std::string queryWith(const RecordQuery& query, std::string_view control, size_t value) {
  const std::string replacement = std::string(control) + "=" + std::to_string(value);
  std::string out;
  bool placed = false;
  const auto append = [&out](std::string_view text) {
    if (!out.empty()) out += '&';
    out += text;
  };
  for (const http::QueryPair& pair : query.pairs) {
    const auto name = http::formDecode(pair.name);
    if (name && *name == control) {
      if (!placed) append(replacement);
      placed = true;
    } else {
      append(pair.text);
    }
  }
  if (!placed) append(replacement);
  return out;
}

// The text as it may stand between '<' and '>' in a header: bytes that cannot are escaped.
void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '<' || c == '>' || c == '"' || c == '\\') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
}

void appendLink(std::string& header, std::string_view path, const RecordQuery& query,
                std::string_view control, size_t value, std::string_view rel) {
  if (!header.empty()) header += ", ";
  header += '<';
  appendEscaped(header, path);
  header += '?';
  appendEscaped(header, queryWith(query, control, value));
  header += ">; rel=\"";
  header += rel;
  header += '"';
}

}  // namespace

PageWindow pageWindow(const RecordQuery& query, size_t total) {
  PageWindow window;
  window.begin = std::min(query.offset, total);
  window.end = query.limit ? window.begin + std::min(*query.limit, total - window.begin) : total;
  return window;
}

std::string pageLinks(std::string_view path, const RecordQuery& query, size_t total) {
  if (!query.limit) return {};
  const std::string_view control = query.page ? "_page" : "_offset";
  const PageLinks links = query.page ? pageNumberLinks(*query.limit, *query.page, total)
                                     : offsetLinks(*query.limit, query.offset, total);
  std::string header;
  appendLink(header, path, query, control, links.first, "first");
  if (links.prev) appendLink(header, path, query, control, *links.prev, "prev");
  if (links.next) appendLink(header, path, query, control, *links.next, "next");
  appendLink(header, path, query, control, links.last, "last");
  return header;
}

}  // namespace gridmill::api
