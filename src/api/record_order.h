// The sorted order of a table's records for a record query's sort keys: by the first key, ties
// by the next, remaining ties in table order (a stable sort). Each key orders values as
// value_order.h says; descending reverses that order, but empty cells come last either way.
// Thread-safety: reads the table's records, under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "api/record_query.h"
#include "excel/table.h"

namespace gridmill::api {

// The positions of the table's records in the order of the keys, at the places [begin, end) of
// that order (all by default). A page of a large table thus costs a selection and a partial
// sort, which give the same positions as the whole sort, since no two records tie.
std::vector<uint32_t> sortedPositions(const excel::Table& table, std::span<const SortKey> keys,
                                      size_t begin = 0,
                                      size_t end = std::numeric_limits<size_t>::max());

}  // namespace gridmill::api
