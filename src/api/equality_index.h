// EqualityIndexes keeps, for the columns that record queries test for equality again and again,
// the positions of the records under each text form, so that a repeated equality filter reads
// only the records it selects. An index is made the second time a column of one table version
// is asked for (a table that changes between every two queries is only scanned), and kept under
// that version: every change of the records takes a version no table had before.
// Thread-safety: none of its own; its owner guards it with the engine lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "excel/table.h"

namespace gridmill::api {

class EqualityIndexes {
 public:
  // How many columns are remembered; the least recently used one goes first.
  static constexpr size_t kCapacity = 4;

  // The positions, ascending, of the records whose value under the name (null when a record
  // has none) has exactly the text form text; nullptr while no index is kept for the column
  // (the caller tests every record instead).
  const std::vector<uint32_t>* find(const excel::Table& table, const std::string& column,
                                    std::string_view text);

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Index = std::unordered_map<std::string, std::vector<uint32_t>, TextHash, std::equal_to<>>;
  struct Entry {
    uint64_t version;
    std::string column;
    std::unique_ptr<Index> index;  // null after the first request
  };
  static std::unique_ptr<Index> build(const excel::Table& table, const std::string& column);

  std::vector<Entry> entries_;  // most recently used first
};

}  // namespace gridmill::api
