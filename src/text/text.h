// The shared text forms: every place that prints a quoted text, a float, a duration or a log
// value calls these, so that each convention is written once.
// Thread-safety: pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace gridmill::text {

// The %q form: the text between double quotes; '"' and '\' get a backslash, \a \b \f \n \r \t \v
// for those controls, \xHH for other bytes below 0x20, 0x7F and bytes that are not valid UTF-8,
// \uHHHH or \UHHHHHHHH for other unprintable characters; printable characters stand as they are.
std::string quote(std::string_view s);
void appendQuoted(std::string& out, std::string_view s);

// The %c form of a byte: the character whose code point equals the byte's value, in UTF-8.
std::string byteAsChar(unsigned char b);

// The text form of a float: shortest round-trip digits, plain when the leading digit's decimal
// exponent is from -4 to 5 (100000, 0.0001, 2.5), otherwise d.ddde±XX (1e+06, 1e-05).
// NaN, +Inf and -Inf for the non-finite values.
std::string formatFloat(double v);
void appendFloat(std::string& out, double v);

// The JSON number form of a finite float: shortest round-trip digits, plain from 1e-6 up to below
// 1e21, otherwise d.ddde±X without leading exponent zeros (1e+21, 1.5e-7); -0 for negative zero.
void appendJSONFloat(std::string& out, double v);

// A span in the usual duration notation: 0s, 850ns, 1.5µs, 12.345ms, 1.5s, 1m2.5s, 1h0m0s.
std::string formatDuration(std::chrono::nanoseconds d);

// Whether a log text must be quoted in the key=value form: empty, or holding a space, '=', '"',
// a control character or DEL, a non-ASCII space or unprintable character, or invalid UTF-8.
bool logNeedsQuoting(std::string_view s);
// The text as it stands in a key=value log line: bare, or quoted with quote() when it needs it.
void appendLogText(std::string& out, std::string_view s);

// UTF-8 helpers. decodeRune reads the character starting at s[i]: returns its length (1 to 4) and
// stores the code point, or returns 1 and stores kInvalidRune for a byte that starts no valid
// sequence (overlong forms and surrogates count as invalid).
inline constexpr char32_t kInvalidRune = 0xFFFD;
size_t decodeRune(std::string_view s, size_t i, char32_t& rune);
void appendRune(std::string& out, char32_t rune);
// Whether a character is printable: letters, marks, numbers, punctuation, symbols and the ASCII
// space; not controls, format characters, other spaces, separators or private-use characters.
bool isPrintable(char32_t rune);
// The number of UTF-16 code units the UTF-8 text takes (invalid bytes count one each).
size_t utf16Length(std::string_view s);

// The value of a hexadecimal digit of either letter case, or -1 for any other character.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lower-cases the ASCII letters only.
std::string asciiLower(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);  // ASCII letters only

}  // namespace gridmill::text
