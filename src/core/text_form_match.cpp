#include "core/text_form_match.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "text/text.h"

namespace gridmill {

TextFormMatch::TextFormMatch(std::string_view text) : text_(text) {
  const Value typed = inferValue(text);
  if (typed.isInteger() && std::to_string(typed.asInteger()) == text) integer_ = typed.asInteger();
  if (text == "NaN") {
    nan_ = true;
  } else if (text == "+Inf" || text == "-Inf") {
    floating_ = text[0] == '+' ? HUGE_VAL : -HUGE_VAL;
  } else {
    // The float, if any, whose shortest text form is exactly this text ("5", "-0", "1e+06").
    double v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(v) &&
        text::formatFloat(v) == text) {
      floating_ = v;
    }
  }
}

bool TextFormMatch::matches(const Value& v) const {
  switch (v.kind()) {
    case Kind::Text:
      return v.asText() == text_;
    case Kind::Integer:
      return integer_ && *integer_ == v.asInteger();
    case Kind::Float: {
      const double f = v.asFloat();
      if (std::isnan(f)) return nan_;
      // Bitwise, so that -0 and 0 stay apart as their texts do.
      return floating_ && std::memcmp(&*floating_, &f, sizeof f) == 0;
    }
    case Kind::Null:
      return text_ == "<nil>";
    default:
      return textForm(v) == text_;
  }
}

std::optional<int64_t> integerTextForm(const Value& v) {
  switch (v.kind()) {
    case Kind::Integer:
      return v.asInteger();
    case Kind::Float: {
      // Integral floats below one million show in plain notation; -0 shows as "-0".
      const double f = v.asFloat();
      if (!std::isfinite(f) || f != std::trunc(f) || std::fabs(f) >= 1e6) return std::nullopt;
      if (f == 0 && std::signbit(f)) return std::nullopt;
      return static_cast<int64_t>(f);
    }
    case Kind::Text: {
      const std::string& text = v.asText();
      int64_t n = 0;
      const auto res = std::from_chars(text.data(), text.data() + text.size(), n);
      if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
      if (std::to_string(n) != text) return std::nullopt;
      return n;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace gridmill
