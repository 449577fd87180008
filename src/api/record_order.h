// The sorted order of a table's records for a record query's sort keys: by the first key, ties
// by the next, remaining ties in table order (a stable sort). Each key orders values as
// value_order.h says; descending reverses that order, but empty cells come last either way.
// Thread-safety: reads the table's records, under the engine lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "api/record_query.h"
#include "excel/table.h"

namespace gridmill::api {

// The positions of the table's records, in the order of the keys.
std::vector<uint32_t> sortedPositions(const excel::Table& table, std::span<const SortKey> keys);

}  // namespace gridmill::api
