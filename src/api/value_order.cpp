#include "api/value_order.h"

#include <cmath>

namespace gridmill::api {

namespace {

// -1, 0 or 1 as the integer i is below, equal to or above the float d (not NaN).
int compareIntegerToFloat(int64_t i, double d) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (d >= kTwoTo63) return -1;
  if (d < -kTwoTo63) return 1;
  const double whole = std::trunc(d);
  const auto w = static_cast<int64_t>(whole);
  if (i != w) return i < w ? -1 : 1;
  const double fraction = d - whole;
  return fraction > 0 ? -1 : (fraction < 0 ? 1 : 0);
}

}  // namespace

ValueRank rankOf(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return ValueRank::Empty;
    case Kind::Integer:
      return ValueRank::Number;
    case Kind::Float:
      return std::isnan(v.asFloat()) ? ValueRank::NotANumber : ValueRank::Number;
    case Kind::Text:
      return v.asText().empty() ? ValueRank::Empty : ValueRank::Text;
    default:
      return ValueRank::Other;
  }
}

NumberKey numberKey(const Value& v) {
  NumberKey key;
  key.integer = v.isInteger();
  if (key.integer) {
    key.i = v.asInteger();
  } else {
    key.f = v.asFloat();
  }
  return key;
}

int compareNumbers(const NumberKey& a, const NumberKey& b) {
  if (a.integer && b.integer) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
  if (a.integer) return compareIntegerToFloat(a.i, b.f);
  if (b.integer) return -compareIntegerToFloat(b.i, a.f);
  return a.f < b.f ? -1 : (a.f > b.f ? 1 : 0);
}

int compareNumbers(const Value& a, const Value& b) {
  return compareNumbers(numberKey(a), numberKey(b));
}

}  // namespace gridmill::api
