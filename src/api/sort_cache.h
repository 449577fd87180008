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

  // The positions of the table's records sorted by the keys: kept, or sorted now and kept.
  Order order(const excel::Table& table, std::span<const SortKey> keys);

  // The positions at the places [begin, end) of that order. A kept order that reaches end gives
  // them as a slice. Otherwise a window near the start sorts a prefix of the order a few pages
  // longer (kept, for the pages after it); a window further in is selected without sorting the
  // rest the first time the keys are asked of a table version, and the whole order is sorted and
  // kept the next time, when the pages of a listing are being read.
  std::vector<uint32_t> window(const excel::Table& table, std::span<const SortKey> keys,
                               size_t begin, size_t end);

 private:
  struct Entry {
    uint64_t version;
    std::string keys;  // the sort keys, spelled as one text
    Order order;       // the whole order or a prefix of it; null once asked, before a sort
  };
  // The entry of the table's version and the keys, made the most recently used; or nullptr.
  Entry* find(const excel::Table& table, const std::string& keys);
  // Keeps what is known of an order of the table's version: in place of the entry find gave,
  // when there was one.
  void keep(const excel::Table& table, std::string keys, Order order, Entry* found);

  std::vector<Entry> entries_;  // most recently used first
};

}  // namespace gridmill::api
