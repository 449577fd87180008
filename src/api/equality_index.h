// EqualityIndexes keeps, for the columns that record queries test for equality again and again,
// the positions of the records by the hash of their text form, so that a repeated equality
// filter reads only the records it may select (the filter still tests each: hashes can
// collide). An index is made once a column of one table version has been scanned for
// kScansBeforeIndex requests, and kept under that version: every change of the records takes a
// version no table had before. Making one costs about three scans, so a table that changes
// between every few queries costs at most about twice its scans, and one that does not change
// answers from the index after a few. An index is two flat arrays, so dropping one costs
// nothing to speak of.
// Thread-safety: none of its own; its owner guards it with the engine lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "excel/table.h"

namespace gridmill::api {

class EqualityIndexes {
 public:
  // How many columns are remembered; the least recently used one goes first.
  static constexpr size_t kCapacity = 4;
  // How many requests for a column of one table version are answered by a scan.
  static constexpr unsigned kScansBeforeIndex = 3;

  // The positions, ascending, of the records whose value under the name (null when a record
  // has none) may have the text form text: every record that has it, and the rare one whose
  // text form only hashes alike. Nothing while no index is kept for the column (the caller
  // tests every record instead).
  std::optional<std::span<const uint32_t>> find(const excel::Table& table,
                                                const std::string& column, std::string_view text);

 private:
  // The records' text form hashes, ascending, and beside each its record's position (ascending
  // among equal hashes).
  struct Index {
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> positions;
  };
  struct Entry {
    uint64_t version;
    std::string column;
    unsigned scans = 0;
    std::unique_ptr<Index> index;  // null until kScansBeforeIndex scans
  };
  static std::unique_ptr<Index> build(const excel::Table& table, const std::string& column);

  std::vector<Entry> entries_;  // most recently used first
};

}  // namespace gridmill::api
