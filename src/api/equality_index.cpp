/*
 * Decides, for each table version and column, whether an equality filter is answered by a scan or
 * by a hash index, and builds that index only when it is needed. find keeps a most-recently-used
 * list of at most kCapacity entries, and build makes an entry's index from the table's records the
 * first time find needs it.
 */
#include "api/equality_index.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace gridmill::api {

namespace {

uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

}  // namespace

std::unique_ptr<EqualityIndexes::Index> EqualityIndexes::build(const excel::Table& table,
                                                               const std::string& column) {
  const excel::Field field(table, column);
  const size_t n = table.size();
  std::vector<std::pair<uint64_t, uint32_t>> pairs(n);
  std::string text;
  for (size_t k = 0; k < n; ++k) {
    text.clear();
    appendTextForm(text, field.orNull(table.at(k)));
    // The pairs sort by hash, then by position, so the positions under one hash come out
    // ascending.
    pairs[k] = {hashOf(text), static_cast<uint32_t>(k)};
  }
  std::sort(pairs.begin(), pairs.end());
  auto index = std::make_unique<Index>();
  index->hashes.reserve(n);
  index->positions.reserve(n);
  for (const auto& [hash, position] : pairs) {
    index->hashes.push_back(hash);
    index->positions.push_back(position);
  }
  return index;
}

std::optional<std::span<const uint32_t>> EqualityIndexes::find(const excel::Table& table,
                                                               const std::string& column,
                                                               std::string_view text) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.version == table.version() && entry.column == column;
  });
  if (found == entries_.end()) {
    // The first request for the column: remembered, answered by a scan.
    if (entries_.size() == kCapacity) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{table.version(), column, 1, nullptr});
    return std::nullopt;
  }
  // Moves the hit to the front and keeps the rest in order, so the last entry is always the least
  // recently used one, the one that pop_back evicts.
  std::rotate(entries_.begin(), found, found + 1);
  Entry& entry = entries_.front();
  if (!entry.index) {
    // With kScansBeforeIndex 3, the first request stores scans 1, the second and third raise it to
    // 2 and 3, and the fourth builds the index.
    if (entry.scans < kScansBeforeIndex) {
      ++entry.scans;
      return std::nullopt;
    }
    entry.index = build(table, column);
  }
  const Index& index = *entry.index;
  const auto [first, last] =
      std::equal_range(index.hashes.begin(), index.hashes.end(), hashOf(text));
  const std::span<const uint32_t> positions(index.positions);
  return positions.subspan(static_cast<size_t>(first - index.hashes.begin()),
                           static_cast<size_t>(last - first));
}

}  // namespace gridmill::api
