// TextFormMatch tells whether a value's text form equals a given text, without building the text
// form of every value it is asked about: record lookups by ID and WHERE comparisons test every
// record of a table.
// Thread-safety: immutable after construction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace gridmill {

class TextFormMatch {
 public:
  explicit TextFormMatch(std::string_view text);

  // textForm(v) == text, byte for byte.
  bool matches(const Value& v) const;

 private:
  std::string text_;
  std::optional<int64_t> integer_;  // the integer whose text form is exactly text_
  std::optional<double> floating_;  // the float whose text form is exactly text_
  bool nan_ = false;
};

// The integer whose text form (decimal digits, a minus sign when negative) is exactly the text
// form of v: an integer itself, a float of an integral value below one million in magnitude
// ("5"), or a text of such digits ("7", but not "07" or "+7"). Nothing for any other value.
std::optional<int64_t> integerTextForm(const Value& v);

}  // namespace gridmill
