#include "xlsx/sheet_name.h"

#include "text/text.h"

namespace gridmill::xlsx {

namespace {

constexpr size_t kMaxSheetNameUnits = 31;

// Simple case folding of the letters that have a case in the alphabets a sheet name is likely
// to use: Latin, Greek, Cyrillic, Armenian and the full-width Latin letters.
char32_t foldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c == 0x3C2) return 0x3C3;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x460 && c <= 0x4FF && c != 0x482 && !(c >= 0x483 && c <= 0x489)) {
    if ((c >= 0x4C1 && c <= 0x4CE)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x4C0) return 0x4CF;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x531 && c <= 0x556) return c + 48;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace

Status checkSheetName(std::string_view name) {
  if (name.empty()) return fail("sheet name must not be empty");
  if (text::utf16Length(name) > kMaxSheetNameUnits)
    return fail("sheet name must not be longer than 31 characters");
  // The workbook part holds the name as XML text, which has no place for control characters,
  // U+FFFE and U+FFFF (nor for what is no UTF-8 at all).
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    const size_t length = text::decodeRune(name, i, c);
    const bool invalid = c == text::kInvalidRune && name.substr(i, length) != "\uFFFD";
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || invalid)
      return fail("sheet name must not contain control characters, U+FFFE or U+FFFF");
    i += length;
  }
  for (const char c : name) {
    switch (c) {
      case ':':
      case '\\':
      case '/':
      case '?':
      case '*':
      case '[':
      case ']':
        return fail("sheet name must not contain any of : \\ / ? * [ ]");
      default:
        break;
    }
  }
  if (name.front() == '\'' || name.back() == '\'')
    return fail("sheet name must not begin or end with an apostrophe");
  return {};
}

bool sameSheetName(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ra, rb;
    i += text::decodeRune(a, i, ra);
    j += text::decodeRune(b, j, rb);
    if (foldCase(ra) != foldCase(rb)) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace gridmill::xlsx
