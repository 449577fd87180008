// SortCache keeps the sorted orders of the last few record queries, so that the pages of one
// sorted listing cost a slice, not a sort, while the table does not change. An order is kept
// under the table's version: every change of the records takes a version no table had before,
// so an order found under the same version and sort keys is still the table's order.
// Thread-safety: none of its own; its owner guards it with the engine lock, which the tables it
// reads need as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "api/record_query.h"
#include "excel/table.h"

namespace gridmill::api {

class SortCache {
 public:
  // How many orders are kept; the least recently used one goes first. An order of a
  // 100,000-record table takes 400 kB.
  static constexpr size_t kCapacity = 8;

  using Order = std::shared_ptr<const std::vector<uint32_t>>;

  // The positions of the table's records sorted by the keys, at least the first needed of them
  // (all by default): kept, or sorted now and kept. An order is sorted whole unless so few of
  // its first positions are needed that a partial sort is much cheaper; then a few pages more
  // than needed are sorted, for the next pages.
  Order order(const excel::Table& table, std::span<const SortKey> keys,
              size_t needed = std::numeric_limits<size_t>::max());

 private:
  struct Entry {
    uint64_t version;
    std::string keys;  // the sort keys, spelled as one text
    Order order;
  };
  std::vector<Entry> entries_;  // most recently used first
};

}  // namespace gridmill::api
