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

}  // namespace

SortCache::Order SortCache::order(const excel::Table& table, std::span<const SortKey> keys) {
  std::string spelled = spellKeys(keys);
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.version == table.version() && entry.keys == spelled;
  });
  if (found != entries_.end()) {
    std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().order;
  }
  auto sorted = std::make_shared<const std::vector<uint32_t>>(sortedPositions(table, keys));
  if (entries_.size() == kCapacity) entries_.pop_back();
  entries_.insert(entries_.begin(), Entry{table.version(), std::move(spelled), sorted});
  return sorted;
}

}  // namespace gridmill::api
