// The answer to a record query: the page of the selected records in the order asked for, with
// the fields asked for, the number of records the filters select (X-Total-Count) and the links
// to the other pages. One pass over the table (in sorted order when the query sorts; over the
// records of one equality filter's text form when its column is indexed) tests the filters,
// counts, and keeps the records of the page, so the count costs nothing beyond the filter. The
// sorted orders and equality indexes are kept while the table does not change.
// Thread-safety: reads the table and uses the cache; the caller holds the engine lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "api/equality_index.h"
#include "api/record_query.h"
#include "api/sort_cache.h"
#include "excel/table.h"

namespace gridmill::api {

struct RecordQueryAnswer {
  std::string body;   // a JSON array of the page's records; null for a dropped table
  size_t total = 0;   // how many records the filters select
  std::string links;  // the Link header's value; empty for a query without a limit
};

// What record queries keep between requests.
struct QueryCaches {
  SortCache sorts;
  EqualityIndexes equalities;
};

// path is the request's path as sent, for the links.
RecordQueryAnswer answerRecordQuery(const excel::Table& table, const RecordQuery& query,
                                    std::string_view path, QueryCaches& caches);

}  // namespace gridmill::api
