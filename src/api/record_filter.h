// RecordFilter is the filters of a record query resolved against one table: each column looked
// up once, each value read once (its text form matcher, its number, its lower-cased text), so
// that testing a record builds nothing. A record is selected when every filter holds:
//   Equal     the text form of its value (null when it has none) is the text, as the ID lookup
//             and SQL WHERE compare
//   NotEqual  the opposite of Equal
//   Greater, GreaterOrEqual, Less, LessOrEqual
//             a value that reads as a number (an integer or a float, as cells are typed) is
//             compared with the records' numbers as numbers; any other value with their texts
//             by bytes; a record whose value is of the other kind, or empty, never matches
//   In        Equal for any of the texts
//   Contains  a text holding the text, letter case ignored (Unicode simple lower-casing)
//   IsNull    the cell is empty: null, missing or the empty text (or, asked false, is not)
// Thread-safety: immutable after construction; valid while the table's columns stay as they
// were, under the engine lock.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/record_query.h"
#include "core/text_form_match.h"
#include "excel/table.h"

namespace gridmill::api {

class RecordFilter {
 public:
  RecordFilter(const excel::Table& table, std::span<const FilterTerm> terms);

  bool selectsEverything() const { return conditions_.empty(); }
  bool matches(const excel::Record& record) const;
  // Asks memory for the values the filters will read of the record, ahead of matches.
  void prefetch(const excel::Record& record) const;

 private:
  struct Condition {
    Condition(const excel::Table& table, const FilterTerm& term)
        : field(table, term.column), op(term.op) {}
    excel::Field field;
    FilterOperator op;
    std::vector<TextFormMatch> texts;  // Equal, NotEqual: one; In: any
    std::optional<Value> number;       // the comparisons, for a value that reads as a number
    std::string text;                  // the comparisons' text; Contains: lower-cased
    bool wantsNull = true;
  };
  static bool holds(const Condition& condition, const Value& value);
  static bool compares(const Condition& condition, const Value& value);

  std::vector<Condition> conditions_;
};

// Whether the text holds the needle, letter case ignored; the needle is lower-cased already
// (text::unicodeLower).
bool containsIgnoringCase(std::string_view text, std::string_view loweredNeedle);

}  // namespace gridmill::api
