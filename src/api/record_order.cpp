#include "api/record_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "api/value_order.h"

namespace gridmill::api {

namespace {

// How many leading bytes of a text a cell holds itself.
constexpr size_t kInlineBytes = 24;

// One record's value under one key, held so that most comparisons read nothing else: its rank
// in the key's direction, a number as plain data, or a text's first bytes and its length. Only
// texts that agree in their first kInlineBytes bytes, and the rare kinds, read the value itself.
struct KeyCell {
  const Value* value = nullptr;
  uint64_t words[3] = {};  // a text's first bytes, big-endian, zero-padded; a number's i and f
  uint32_t length = 0;     // a text's length
  ValueRank kind = ValueRank::Empty;
  uint8_t rank = 0;  // the kind's place in the key's direction
  bool integer = false;
};

// The rank a value sorts under in the key's direction: empty cells stay last.
uint8_t directedRank(ValueRank kind, bool descending) {
  const auto rank = static_cast<uint8_t>(kind);
  constexpr auto kEmpty = static_cast<uint8_t>(ValueRank::Empty);
  return descending && rank != kEmpty ? static_cast<uint8_t>(kEmpty - 1 - rank) : rank;
}

KeyCell keyCell(const Value& v, bool descending) {
  KeyCell cell;
  cell.value = &v;
  cell.kind = rankOf(v);
  cell.rank = directedRank(cell.kind, descending);
  if (cell.kind == ValueRank::Number) {
    const NumberKey number = numberKey(v);
    cell.integer = number.integer;
    cell.words[0] = std::bit_cast<uint64_t>(number.i);
    cell.words[1] = std::bit_cast<uint64_t>(number.f);
  } else if (cell.kind == ValueRank::Text) {
    const std::string& text = v.asText();
    unsigned char bytes[kInlineBytes] = {};
    std::memcpy(bytes, text.data(), std::min(kInlineBytes, text.size()));
    for (size_t w = 0; w < 3; ++w) {
      for (size_t b = 0; b < 8; ++b) cell.words[w] = (cell.words[w] << 8) | bytes[w * 8 + b];
    }
    cell.length = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
  }
  return cell;
}

int sign(int order) { return order < 0 ? -1 : (order > 0 ? 1 : 0); }

int compareTexts(const KeyCell& a, const KeyCell& b) {
  for (size_t w = 0; w < 3; ++w) {
    if (a.words[w] != b.words[w]) return a.words[w] < b.words[w] ? -1 : 1;
  }
  // The first bytes agree: a text that ends within them is a beginning of the other.
  if (std::min(a.length, b.length) <= kInlineBytes) {
    return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
  }
  const std::string_view x(a.value->asText());
  const std::string_view y(b.value->asText());
  return sign(x.substr(kInlineBytes).compare(y.substr(kInlineBytes)));
}

// -1, 0 or 1: the order of two cells of one key.
int compareCells(const KeyCell& a, const KeyCell& b, bool descending) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  int order = 0;
  switch (a.kind) {
    case ValueRank::Number:
      order = compareNumbers(NumberKey{a.integer, std::bit_cast<int64_t>(a.words[0]),
                                       std::bit_cast<double>(a.words[1])},
                             NumberKey{b.integer, std::bit_cast<int64_t>(b.words[0]),
                                       std::bit_cast<double>(b.words[1])});
      break;
    case ValueRank::Text:
      order = compareTexts(a, b);
      break;
    case ValueRank::Other:
      order = sign(textForm(*a.value).compare(textForm(*b.value)));
      break;
    default:
      break;
  }
  return descending ? -order : order;
}

// How far ahead of its use a record's value is asked for.
constexpr size_t kPrefetchDistance = 8;

// The cells of every record under one key, in table order.
std::vector<KeyCell> keyCells(const excel::Table& table, const SortKey& key) {
  const auto& rows = table.rows();
  const excel::Field field(table, key.column);
  std::vector<KeyCell> cells;
  cells.reserve(rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    if (k + kPrefetchDistance < rows.size()) field.prefetch(rows[k + kPrefetchDistance]);
    cells.push_back(keyCell(field.orNull(rows[k]), key.descending));
  }
  return cells;
}

// A record's place under the first key, held together with its position.
struct Entry {
  KeyCell cell;
  uint32_t position;
};

}  // namespace

std::vector<uint32_t> sortedPositions(const excel::Table& table, std::span<const SortKey> keys,
                                      size_t begin, size_t end) {
  const size_t n = table.size();
  end = std::min(end, n);
  begin = std::min(begin, end);
  std::vector<uint32_t> positions(end - begin);
  if (keys.empty()) {
    for (size_t k = begin; k < end; ++k) positions[k - begin] = static_cast<uint32_t>(k);
    return positions;
  }
  // The later keys decide only ties of the first; their cells are read by position.
  std::vector<std::vector<KeyCell>> later;
  for (size_t k = 1; k < keys.size(); ++k) later.push_back(keyCells(table, keys[k]));
  std::vector<Entry> entries;
  entries.reserve(n);
  {
    std::vector<KeyCell> first = keyCells(table, keys.front());
    for (size_t k = 0; k < n; ++k) entries.push_back({first[k], static_cast<uint32_t>(k)});
  }
  const bool firstDescending = keys.front().descending;
  const auto before = [&](const Entry& a, const Entry& b) {
    if (const int order = compareCells(a.cell, b.cell, firstDescending); order != 0) {
      return order < 0;
    }
    for (size_t k = 0; k < later.size(); ++k) {
      const int order =
          compareCells(later[k][a.position], later[k][b.position], keys[k + 1].descending);
      if (order != 0) return order < 0;
    }
    return a.position < b.position;
  };
  const auto first = entries.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto last = entries.begin() + static_cast<std::ptrdiff_t>(end);
  if (begin == 0 && end == n) {
    std::sort(entries.begin(), entries.end(), before);
  } else {
    if (begin > 0) std::nth_element(entries.begin(), first, entries.end(), before);
    std::partial_sort(first, last, entries.end(), before);
  }
  for (size_t k = begin; k < end; ++k) positions[k - begin] = entries[k].position;
  return positions;
}

}  // namespace gridmill::api
