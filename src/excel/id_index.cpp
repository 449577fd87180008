#include "excel/id_index.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include "core/text_form_match.h"
#include "excel/table.h"

namespace gridmill::excel {

namespace {

// How many records ahead a walk fetches a record's ID value.
constexpr size_t kLookAhead = 8;

uint64_t hashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

long IDIndex::find(const Table& table, std::string_view id) {
  if (built_) return findInIndex(table, id);
  // A table that changes between lookups is walked; one looked up again is indexed.
  if (walks_++ > 0) {
    build(table);
    return findInIndex(table, id);
  }
  const TextFormMatch match(id);
  const Field field(table, table.idColumn());
  const auto& rows = table.rows();
  for (size_t k = 0; k < rows.size(); ++k) {
    // Each record's values live apart from the record: fetching a later record's ID value ahead
    // keeps the walk from waiting on memory at every record.
    if (k + kLookAhead < rows.size()) field.prefetch(rows[k + kLookAhead]);
    if (match.matches(field.orNull(rows[k]))) return static_cast<long>(k);
  }
  return -1;
}

IDIndex::Entry IDIndex::entryOf(const Table& table, size_t position) const {
  std::string text;
  appendTextForm(text, Field(table, table.idColumn()).orNull(table.at(position)));
  return {hashText(text), position};
}

void IDIndex::build(const Table& table) {
  const Field field(table, table.idColumn());
  const auto& rows = table.rows();
  entries_.clear();
  entries_.reserve(rows.size());
  std::string text;
  for (size_t k = 0; k < rows.size(); ++k) {
    text.clear();
    appendTextForm(text, field.orNull(rows[k]));
    entries_.push_back({hashText(text), k});
  }
  std::sort(entries_.begin(), entries_.end());
  built_ = true;
}

long IDIndex::findInIndex(const Table& table, std::string_view id) const {
  const uint64_t hash = hashText(id);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{hash, 0});
  // Records whose text forms share the hash come in record order; the first that truly has
  // the text form is the answer.
  const TextFormMatch match(id);
  const Field field(table, table.idColumn());
  for (; it != entries_.end() && it->hash == hash; ++it) {
    if (it->position < table.size() && match.matches(field.orNull(table.at(it->position))))
      return static_cast<long>(it->position);
  }
  return -1;
}

Result<int64_t> IDIndex::nextID(const Table& table) {
  if (!largestKnown_) {
    const Field field(table, table.idColumn());
    largest_.reset();
    for (const Record& record : table.rows()) {
      const auto n = integerTextForm(field.orNull(record));
      if (n && (!largest_ || *n > *largest_)) largest_ = n;
    }
    largestKnown_ = true;
  }
  if (!largest_) return 1;
  if (*largest_ == std::numeric_limits<int64_t>::max()) {
    return fail(ErrorKind::Conflict,
                "no automatic ID is left: the largest ID is " + std::to_string(*largest_));
  }
  return *largest_ + 1;
}

void IDIndex::appended(const Table& table, size_t position) {
  if (largestKnown_) {
    const auto n = integerTextForm(Field(table, table.idColumn()).orNull(table.at(position)));
    if (n && (!largest_ || *n > *largest_)) largest_ = n;
  }
  if (built_) {
    // The new record comes after every other of its hash.
    const Entry entry = entryOf(table, position);
    entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), entry), entry);
  }
}

void IDIndex::reset() {
  walks_ = 0;
  built_ = false;
  entries_.clear();
  largestKnown_ = false;
  largest_.reset();
}

}  // namespace gridmill::excel
