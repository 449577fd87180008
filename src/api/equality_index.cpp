#include "api/equality_index.h"

#include <algorithm>
#include <utility>

namespace gridmill::api {

std::unique_ptr<EqualityIndexes::Index> EqualityIndexes::build(const excel::Table& table,
                                                               const std::string& column) {
  auto index = std::make_unique<Index>();
  const excel::Field field(table, column);
  std::string text;
  for (size_t k = 0; k < table.size(); ++k) {
    text.clear();
    appendTextForm(text, field.orNull(table.at(k)));
    (*index)[text].push_back(static_cast<uint32_t>(k));
  }
  return index;
}

const std::vector<uint32_t>* EqualityIndexes::find(const excel::Table& table,
                                                   const std::string& column,
                                                   std::string_view text) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.version == table.version() && entry.column == column;
  });
  if (found == entries_.end()) {
    // The first request for the column: remembered, answered by a scan.
    if (entries_.size() == kCapacity) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{table.version(), column, nullptr});
    return nullptr;
  }
  std::rotate(entries_.begin(), found, found + 1);
  Entry& entry = entries_.front();
  if (!entry.index) entry.index = build(table, column);
  static const std::vector<uint32_t> kNone;
  const auto positions = entry.index->find(text);
  return positions == entry.index->end() ? &kNone : &positions->second;
}

}  // namespace gridmill::api
