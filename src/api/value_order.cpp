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

int compareNumbers(const Value& a, const Value& b) {
  if (a.isInteger() && b.isInteger()) {
    const int64_t x = a.asInteger();
    const int64_t y = b.asInteger();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.isInteger()) return compareIntegerToFloat(a.asInteger(), b.asFloat());
  if (b.isInteger()) return -compareIntegerToFloat(b.asInteger(), a.asFloat());
  const double x = a.asFloat();
  const double y = b.asFloat();
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace gridmill::api
