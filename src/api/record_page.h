// The page of a record query: which of the selected records it shows, and the Link header
// (RFC 8288) to the first, previous, next and last pages, each a reference to the request's own
// path and query with only the page's position changed (_offset, or _page when the request
// counts in pages), so that every other parameter is repeated byte for byte.
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "api/record_query.h"

namespace gridmill::api {

// The selected records the page shows: those from begin up to (not including) end.
struct PageWindow {
  size_t begin = 0;
  size_t end = 0;
};

PageWindow pageWindow(const RecordQuery& query, size_t total);

// The Link header's value for a query with a limit, given the request's path as sent and the
// number of selected records; empty for a query without a limit (one page). The previous page is
// left out on the first page, the next one on the last.
std::string pageLinks(std::string_view path, const RecordQuery& query, size_t total);

}  // namespace gridmill::api
