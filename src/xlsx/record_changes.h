// RecordChanges names the records of a table that may differ from what its sheet held when the
// workbook last wrote it, so that the writer reads and compresses again only the rows they live
// in. It may name more than changed (a record changed back is still named), never less.
// Thread-safety: a plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gridmill::xlsx {

struct RecordChanges {
  // Records changed or appended, by position (record k lives in sheet row k + 2), in any order
  // and possibly repeated.
  std::vector<size_t> positions;
  // Every record from this position on: the records after a removed one moved up a row, and the
  // rows past the last record lost theirs.
  size_t shiftedFrom = SIZE_MAX;

  bool empty() const { return positions.empty() && shiftedFrom == SIZE_MAX; }
};

}  // namespace gridmill::xlsx
