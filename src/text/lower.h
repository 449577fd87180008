// Unicode lower-casing by the simple (one character to one character) mappings of the Unicode
// character database, used for the role, the workbook extension and case-insensitive record
// filters: "ADMİN" becomes "admin", "ÄDMIN" becomes "ädmin". A byte that is not part of valid UTF-8
// becomes U+FFFD. Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace gridmill::text {

char32_t lowerRune(char32_t r);
std::string unicodeLower(std::string_view s);

}  // namespace gridmill::text
