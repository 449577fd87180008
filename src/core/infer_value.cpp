#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/value.h"
#include "text/text.h"

namespace gridmill {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An optional sign, then one or more ASCII digits, within the 64-bit signed range.
std::optional<int64_t> parseInteger(std::string_view s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  for (size_t k = i; k < s.size(); ++k) {
    if (!isDigit(s[k])) return std::nullopt;
  }
  const bool negative = s[0] == '-';
  uint64_t magnitude = 0;
  const auto res = std::from_chars(s.data() + i, s.data() + s.size(), magnitude);
  if (res.ec != std::errc()) return std::nullopt;
  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

// Checks a mantissa of digits (hexadecimal ones when hex) with at most one point and at least one
// digit, where an underscore stands only between two digits (or after the 0x prefix when
// afterPrefix). Returns the position after the mantissa, or npos when it is malformed.
size_t scanMantissa(std::string_view s, size_t i, bool hex, bool afterPrefix, bool& underscores) {
  bool sawDigit = false, sawPoint = false;
  char previous = afterPrefix ? '0' : '^';  // '0' digit or prefix, '_' underscore, '.' point
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (hex ? isHexDigit(c) : isDigit(c)) {
      sawDigit = true;
      previous = '0';
    } else if (c == '_') {
      if (previous != '0') return std::string_view::npos;
      underscores = true;
      previous = '_';
    } else if (c == '.') {
      if (sawPoint || previous == '_') return std::string_view::npos;
      sawPoint = true;
      previous = '.';
    } else {
      break;
    }
  }
  if (!sawDigit || previous == '_') return std::string_view::npos;
  return i;
}

// An exponent marker, an optional sign and decimal digits; returns the end, or npos.
size_t scanExponent(std::string_view s, size_t i) {
  ++i;  // the marker
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t digits = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  return i == digits ? std::string_view::npos : i;
}

bool equalsLower(std::string_view s, std::string_view lower) {
  return text::equalsIgnoreCase(s, lower);
}

std::optional<double> parseSpecial(std::string_view s) {
  if (equalsLower(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  double sign = 1;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
  }
  if (equalsLower(s, "inf") || equalsLower(s, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  return std::nullopt;
}

// Converts a checked number text (sign and underscores removed) with correct rounding. A magnitude
// beyond the float range gives nothing; one below it gives 0 or the nearest subnormal.
std::optional<double> convert(std::string_view digits, bool hex) {
  double value = 0;
  const auto format = hex ? std::chars_format::hex : std::chars_format::general;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value, format);
  if (res.ec == std::errc() && res.ptr == digits.data() + digits.size()) return value;
  if (res.ec != std::errc::result_out_of_range) return std::nullopt;
  // from_chars does not tell overflow from underflow; strtod does, rounding the same way.
  std::string cText = hex ? "0x" + std::string(digits) : std::string(digits);
  errno = 0;
  value = std::strtod(cText.c_str(), nullptr);
  if (std::isinf(value)) return std::nullopt;
  return value;
}

std::optional<double> parseFloat(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const char first = s[0];
  if (!(isDigit(first) || first == '.' || first == '+' || first == '-' || first == 'i' ||
        first == 'I' || first == 'n' || first == 'N')) {
    return std::nullopt;
  }
  if (auto special = parseSpecial(s)) return special;
  size_t i = 0;
  const bool negative = s[0] == '-';
  if (s[0] == '+' || s[0] == '-') ++i;
  const bool hex = i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
  const size_t start = hex ? i + 2 : i;
  bool underscores = false;
  size_t end = scanMantissa(s, start, hex, hex, underscores);
  if (end == std::string_view::npos) return std::nullopt;
  if (hex) {
    if (end == s.size() || (s[end] != 'p' && s[end] != 'P')) return std::nullopt;
    end = scanExponent(s, end);
  } else if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
    end = scanExponent(s, end);
  }
  if (end != s.size()) return std::nullopt;
  std::string_view digits = s.substr(start);
  std::string cleaned;
  if (underscores) {
    for (char c : digits) {
      if (c != '_') cleaned += c;
    }
    digits = cleaned;
  }
  auto value = convert(digits, hex);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

}  // namespace

Value inferValue(std::string_view text) {
  if (auto integer = parseInteger(text)) return Value(*integer);
  if (auto number = parseFloat(text)) return Value(*number);
  return Value(std::string(text));
}

}  // namespace gridmill
