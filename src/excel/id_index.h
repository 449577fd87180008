// IDIndex is a table's index of its records' ID text forms, the one every interface finds
// records by, and the record of its largest integer ID, from which the automatic ID is made.
// The first lookup after a change walks the records; a second one builds the index, which then
// serves every lookup in microseconds and follows appends until a change moves records or IDs.
// Thread-safety: none; the table's owner (the engine's lock) guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace gridmill::excel {

class Table;

class IDIndex {
 public:
  // The position of the first record of table whose ID has exactly the text form id, or -1.
  long find(const Table& table, std::string_view id);
  // The automatic ID of the next record: one more than the largest integer ID (a value whose
  // text form is an integer's), 1 when there is none. No record can hold its text form.
  Result<int64_t> nextID(const Table& table);

  // The record at position was appended: a built index and the largest ID take it in.
  void appended(const Table& table, size_t position);
  // Records moved or IDs changed: everything is worked out again when next asked.
  void reset();

 private:
  struct Entry {
    uint64_t hash;    // of the ID's text form
    size_t position;  // of the record
    friend auto operator<=>(const Entry&, const Entry&) = default;
  };

  void build(const Table& table);
  long findInIndex(const Table& table, std::string_view id) const;
  Entry entryOf(const Table& table, size_t position) const;

  size_t walks_ = 0;  // lookups by walking since the last reset
  bool built_ = false;
  std::vector<Entry> entries_;  // in ascending order of hash, then position
  bool largestKnown_ = false;
  std::optional<int64_t> largest_;  // the largest integer ID, when there is one
};

}  // namespace gridmill::excel
