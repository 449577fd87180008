// RecordQuery is what the query string of GET /api/{table} asks of a table's records: filters
// (all must hold), sort keys, a page window and the fields to show. The names:
//   column=value             the column's value has exactly this text form
//   column__op=value         an operator: eq, ne, gt, gte, lt, lte, in, contains, isnull
//   _sort=a,-b               sort by a, then by b descending
//   _fields=a,b              show only these columns
//   _limit, _offset          at most _limit records from the _offset-th of those selected
//   _page                    page number from 1, of _limit records (10 without _limit)
// Names that begin with '_' are reserved for these controls; a column whose name begins with '_'
// is filtered with an operator ("_x__eq=1"), which always wins over a plain name. Every other
// name (not a column, no operator) is no query parameter and is ignored, as are unknown names
// that begin with '_'.
// Thread-safety: parsing reads the table's columns, under the engine lock; the result is a plain
// value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "excel/table.h"
#include "http/query_string.h"

namespace gridmill::api {

enum class FilterOperator {
  Equal,
  NotEqual,
  Greater,
  GreaterOrEqual,
  Less,
  LessOrEqual,
  In,
  Contains,
  IsNull
};

// One filter: the column it tests and the value (or values) it tests against.
struct FilterTerm {
  std::string column;
  FilterOperator op = FilterOperator::Equal;
  std::string value;                // every operator but In and IsNull
  std::vector<std::string> values;  // In: the texts any of which the text form must equal
  bool wantsNull = true;            // IsNull: true selects empty cells, false the others
};

struct SortKey {
  std::string column;
  bool descending = false;
};

struct RecordQuery {
  std::vector<FilterTerm> filters;
  std::vector<SortKey> sort;
  // The window: at most limit records (none: no limit) from offset on; page (from 1) when the
  // request counts in pages, with limit its size.
  std::optional<size_t> limit;
  size_t offset = 0;
  std::optional<size_t> page;
  // The columns to show, distinct, in ascending byte order; none: whole records.
  std::optional<std::vector<std::string>> fields;
  // Every pair of the query string as sent, for links to other pages of the same query.
  std::vector<http::QueryPair> pairs;
};

// The page size of a request that gives _page without _limit.
inline constexpr size_t kDefaultPageSize = 10;

// Reads the query string of a record list request. Nothing when it holds no query parameter
// (the plain list). Errors (invalid input) name the parameter and what is wrong with it: a
// column that does not exist, an operator we do not know, a value that is not a whole number,
// a negative limit or offset, a page below 1, a control given twice, _offset beside _page.
Result<std::optional<RecordQuery>> parseRecordQuery(std::string_view query,
                                                    const excel::Table& table);

}  // namespace gridmill::api
