#include "api/record_filter.h"

#include <algorithm>

#include "api/value_order.h"
#include "text/lower.h"

namespace gridmill::api {

namespace {

bool isASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The comparison's outcome from the order of the record's value against the filter's (-1, 0, 1).
bool orderHolds(FilterOperator op, int order) {
  switch (op) {
    case FilterOperator::Greater:
      return order > 0;
    case FilterOperator::GreaterOrEqual:
      return order >= 0;
    case FilterOperator::Less:
      return order < 0;
    case FilterOperator::LessOrEqual:
      return order <= 0;
    default:
      return false;
  }
}

}  // namespace

bool containsIgnoringCase(std::string_view text, std::string_view loweredNeedle) {
  if (loweredNeedle.empty()) return true;
  if (isASCII(loweredNeedle) && isASCII(text)) {
    const auto found =
        std::search(text.begin(), text.end(), loweredNeedle.begin(), loweredNeedle.end(),
                    [](char a, char b) { return lowerASCII(a) == b; });
    return found != text.end();
  }
  return text::unicodeLower(text).find(loweredNeedle) != std::string::npos;
}

RecordFilter::RecordFilter(const excel::Table& table, std::span<const FilterTerm> terms) {
  conditions_.reserve(terms.size());
  for (const FilterTerm& term : terms) {
    Condition condition(table, term);
    switch (term.op) {
      case FilterOperator::Equal:
      case FilterOperator::NotEqual:
        condition.texts.emplace_back(term.value);
        break;
      case FilterOperator::In:
        for (const std::string& value : term.values) condition.texts.emplace_back(value);
        break;
      case FilterOperator::Contains:
        condition.text = text::unicodeLower(term.value);
        break;
      case FilterOperator::IsNull:
        condition.wantsNull = term.wantsNull;
        break;
      default: {
        Value typed = inferValue(term.value);
        if (rankOf(typed) == ValueRank::Number) condition.number = std::move(typed);
        condition.text = term.value;
      }
    }
    conditions_.push_back(std::move(condition));
  }
}

bool RecordFilter::matches(const excel::Record& record) const {
  return std::all_of(conditions_.begin(), conditions_.end(), [&](const Condition& condition) {
    return holds(condition, condition.field.orNull(record));
  });
}

void RecordFilter::prefetch(const excel::Record& record) const {
  for (const Condition& condition : conditions_) condition.field.prefetch(record);
}

bool RecordFilter::holds(const Condition& condition, const Value& value) {
  const auto anyText = [&] {
    return std::any_of(condition.texts.begin(), condition.texts.end(),
                       [&](const TextFormMatch& text) { return text.matches(value); });
  };
  switch (condition.op) {
    case FilterOperator::Equal:
    case FilterOperator::In:
      return anyText();
    case FilterOperator::NotEqual:
      return !anyText();
    case FilterOperator::Contains:
      return rankOf(value) == ValueRank::Text &&
             containsIgnoringCase(value.asText(), condition.text);
    case FilterOperator::IsNull:
      return (rankOf(value) == ValueRank::Empty) == condition.wantsNull;
    default:
      return compares(condition, value);
  }
}

bool RecordFilter::compares(const Condition& condition, const Value& value) {
  if (condition.number) {
    return rankOf(value) == ValueRank::Number &&
           orderHolds(condition.op, compareNumbers(value, *condition.number));
  }
  if (rankOf(value) != ValueRank::Text) return false;
  const int order = value.asText().compare(condition.text);
  return orderHolds(condition.op, order < 0 ? -1 : (order > 0 ? 1 : 0));
}

}  // namespace gridmill::api
