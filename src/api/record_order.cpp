#include "api/record_order.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "api/value_order.h"

namespace gridmill::api {

namespace {

// One key's values, a pointer per record, and its direction.
struct KeyColumn {
  std::vector<const Value*> values;
  bool descending = false;
};

// The rank a value sorts under in the key's direction: empty cells stay last.
uint8_t directedRank(const Value& v, bool descending) {
  const auto rank = static_cast<uint8_t>(rankOf(v));
  constexpr auto kEmpty = static_cast<uint8_t>(ValueRank::Empty);
  return descending && rank != kEmpty ? static_cast<uint8_t>(kEmpty - 1 - rank) : rank;
}

// A number whose order agrees with the value's within its rank (a tie needs a full comparison):
// the first eight bytes of a text, the order-preserving bits of a number.
uint64_t orderPrefix(const Value& v) {
  if (v.isText()) {
    unsigned char bytes[8] = {};
    const std::string& text = v.asText();
    std::memcpy(bytes, text.data(), std::min<size_t>(8, text.size()));
    uint64_t prefix = 0;
    for (const unsigned char b : bytes) prefix = (prefix << 8) | b;
    return prefix;
  }
  if (rankOf(v) == ValueRank::Number) {
    double d = v.isInteger() ? static_cast<double>(v.asInteger()) : v.asFloat();
    if (d == 0) d = 0;  // -0 and 0 are one number
    const auto bits = std::bit_cast<uint64_t>(d);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  }
  return 0;
}

// -1, 0 or 1: the order of two values of the same rank, ascending.
int compareWithinRank(const Value& a, const Value& b) {
  switch (rankOf(a)) {
    case ValueRank::Number:
      return compareNumbers(a, b);
    case ValueRank::Text: {
      const int order = a.asText().compare(b.asText());
      return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    case ValueRank::Other: {
      const int order = textForm(a).compare(textForm(b));
      return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    default:
      return 0;
  }
}

// -1, 0 or 1: the order of two values under one key.
int compareUnderKey(const KeyColumn& key, size_t i, size_t j) {
  const Value& a = *key.values[i];
  const Value& b = *key.values[j];
  const uint8_t ra = directedRank(a, key.descending);
  const uint8_t rb = directedRank(b, key.descending);
  if (ra != rb) return ra < rb ? -1 : 1;
  const int order = compareWithinRank(a, b);
  return key.descending ? -order : order;
}

// A record's place under the first key: what decides most comparisons, held together.
struct Entry {
  uint64_t prefix;
  uint32_t position;
  uint8_t rank;
};

}  // namespace

std::vector<uint32_t> sortedPositions(const excel::Table& table, std::span<const SortKey> keys) {
  const auto& rows = table.Rows();
  std::vector<KeyColumn> columns;
  columns.reserve(keys.size());
  for (const SortKey& key : keys) {
    const excel::Field field(table, key.column);
    KeyColumn column;
    column.descending = key.descending;
    column.values.reserve(rows.size());
    for (const excel::Record& record : rows) column.values.push_back(&field.orNull(record));
    columns.push_back(std::move(column));
  }
  std::vector<Entry> entries(rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    Entry& entry = entries[k];
    entry.position = static_cast<uint32_t>(k);
    if (columns.empty()) continue;
    const Value& v = *columns.front().values[k];
    const bool descending = columns.front().descending;
    entry.rank = directedRank(v, descending);
    entry.prefix = descending ? ~orderPrefix(v) : orderPrefix(v);
  }
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    for (const KeyColumn& column : columns) {
      if (const int order = compareUnderKey(column, a.position, b.position); order != 0) {
        return order < 0;
      }
    }
    return a.position < b.position;
  });
  std::vector<uint32_t> positions(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) positions[k] = entries[k].position;
  return positions;
}

}  // namespace gridmill::api
