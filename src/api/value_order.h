// The order in which record queries compare and sort values: numbers (integers and floats alike)
// by their numeric value, then not-a-number, then texts by their bytes, then the other kinds
// (booleans, lists, objects) by their text form, and empty cells last: null, no value, or the
// empty text (an empty cell before a row's last one loads as the empty text, one after it as
// null).
// Thread-safety: pure functions.
#pragma once

#include <cstdint>

#include "core/value.h"

namespace gridmill::api {

// Where a value stands in the order, by kind; a lower rank comes first.
enum class ValueRank : uint8_t { Number, NotANumber, Text, Other, Empty };

ValueRank rankOf(const Value& v);

// A value of rank Number as plain data: an integer or a float (not NaN).
struct NumberKey {
  bool integer = false;
  int64_t i = 0;
  double f = 0;
};

NumberKey numberKey(const Value& v);

// -1, 0 or 1 as a is below, equal to or above b, exactly (an integer beyond 2^53 and a float
// are told apart; -0 equals 0).
int compareNumbers(const NumberKey& a, const NumberKey& b);
int compareNumbers(const Value& a, const Value& b);

}  // namespace gridmill::api
