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

// How many first positions are sorted for a window that ends at end of n positions: a prefix a
// few pages longer when end is a small share of n (a partial sort then costs a fraction of the
// whole one), else every position.
size_t prefixToSort(size_t end, size_t n) {
  constexpr size_t kPartialShare = 16;  // a partial sort up to n/16 positions
  constexpr size_t kMinPrefix = 1000;   // a few pages beyond the first
  if (end > n / kPartialShare) return n;
  return std::min(n / kPartialShare, std::max(end * 2, kMinPrefix));
}

std::vector<uint32_t> slice(const std::vector<uint32_t>& order, size_t begin, size_t end) {
  return {order.begin() + static_cast<std::ptrdiff_t>(begin),
          order.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace

SortCache::Entry* SortCache::find(const excel::Table& table, const std::string& keys) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.version == table.version() && entry.keys == keys;
  });
  if (found == entries_.end()) return nullptr;
  std::rotate(entries_.begin(), found, found + 1);
  return &entries_.front();
}

void SortCache::keep(const excel::Table& table, std::string keys, Order order, Entry* found) {
  if (found != nullptr) {
    found->order = std::move(order);
    return;
  }
  if (entries_.size() == kCapacity) entries_.pop_back();
  entries_.insert(entries_.begin(), Entry{table.version(), std::move(keys), std::move(order)});
}

SortCache::Order SortCache::order(const excel::Table& table, std::span<const SortKey> keys) {
  std::string spelled = spellKeys(keys);
  Entry* found = find(table, spelled);
  if (found != nullptr && found->order && found->order->size() == table.size()) {
    return found->order;
  }
  auto sorted = std::make_shared<const std::vector<uint32_t>>(sortedPositions(table, keys));
  keep(table, std::move(spelled), sorted, found);
  return sorted;
}

std::vector<uint32_t> SortCache::window(const excel::Table& table, std::span<const SortKey> keys,
                                        size_t begin, size_t end) {
  const size_t n = table.size();
  end = std::min(end, n);
  begin = std::min(begin, end);
  std::string spelled = spellKeys(keys);
  Entry* found = find(table, spelled);
  if (found != nullptr && found->order && found->order->size() >= end) {
    return slice(*found->order, begin, end);
  }
  const size_t prefix = prefixToSort(end, n);
  if (prefix < n || found != nullptr) {
    auto sorted = std::make_shared<const std::vector<uint32_t>>(
        sortedPositions(table, keys, 0, std::max(prefix, end)));
    keep(table, std::move(spelled), sorted, found);
    return slice(*sorted, begin, end);
  }
  keep(table, std::move(spelled), nullptr, nullptr);
  return sortedPositions(table, keys, begin, end);
}

}  // namespace gridmill::api
