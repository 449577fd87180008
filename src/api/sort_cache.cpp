#include "api/sort_cache.h"

#include <algorithm>
#include <utility>

#include "api/record_order.h"

namespace gridmill::api {

namespace {

// The keys as one text that no other list of keys gives: each name with its length in front.
std::string spellKeys(std::span<const SortKey> keys) {
  std::string text;
  for (const SortKey& key : keys) {
    text += key.descending ? '-' : '+';
    text += std::to_string(key.column.size());
    text += ':';
    text += key.column;
  }
  return text;
}

// How many first positions are sorted when needed of n are asked for: all of them, unless
// needed is a small share of n (a partial sort then costs a fraction of the whole one).
size_t positionsToSort(size_t needed, size_t n) {
  constexpr size_t kPartialShare = 16;  // a partial sort up to n/16 positions
  constexpr size_t kMinPrefix = 1000;   // a few pages beyond the first
  if (needed > n / kPartialShare) return n;
  return std::min(n / kPartialShare, std::max(needed * 2, kMinPrefix));
}

}  // namespace

SortCache::Order SortCache::order(const excel::Table& table, std::span<const SortKey> keys,
                                  size_t needed) {
  needed = std::min(needed, table.size());
  std::string spelled = spellKeys(keys);
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.version == table.version() && entry.keys == spelled;
  });
  if (found != entries_.end()) {
    std::rotate(entries_.begin(), found, found + 1);
    if (entries_.front().order->size() >= needed) return entries_.front().order;
    entries_.erase(entries_.begin());  // too short: sorted again below, further
  }
  const size_t count = std::max(needed, positionsToSort(needed, table.size()));
  auto sorted = std::make_shared<const std::vector<uint32_t>>(sortedPositions(table, keys, count));
  if (entries_.size() == kCapacity) entries_.pop_back();
  entries_.insert(entries_.begin(), Entry{table.version(), std::move(spelled), sorted});
  return sorted;
}

}  // namespace gridmill::api
