// A section of a number format code, parsed: up to four of them (positive; negative; zero; text)
// make a NumberFormat. The parser (format_section_parser.cpp) splits a code into sections and
// each section into tokens, sorting a numeric section's placeholders into zones (integer,
// fraction, exponent, numerator, denominator), so that the renderers of numbers
// (format_number_section.cpp) and of dates and times (format_date_section.cpp) make a text in one
// pass over the tokens. Internal to the number formats.
// Thread-safety: a parsed section is immutable; render from it concurrently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gridmill::xlsx::format {

enum class Tok : uint8_t {
  Literal,     // lits[off, off+len)
  Digit,       // ch is '0', '#' or '?'
  Point,       // the decimal point of a numeric section
  Comma,       // resolved at the end of parsing: grouping, scaling or literal
  Percent,     // renders '%', scales by 100
  Exponent,    // ch is '+' or '-'
  Slash,       // a fraction bar, or a literal '/'
  LitDigit,    // an unquoted digit 1-9: literal, or part of a fixed denominator
  At,          // the text placeholder
  General,     // the word General
  Nothing,     // consumed (grouping and scaling commas, fixed denominators)
  DateLetter,  // ch is y, m, d, h, s or e; count letters; resolved to the kinds below
  Year,
  Month,
  Day,
  Hour,
  Minute,
  Second,
  SubSecond,  // count digits of a second's fraction
  AmPm,       // ch: 'F' for AM/PM written as such, 'f' for am/pm, 'S' A/P, 's' a/p
  ElapsedHour,
  ElapsedMinute,
  ElapsedSecond,
};

// Placeholder zones of a numeric section.
enum Zone : uint8_t { Integer, Fraction, Exponent, Numerator, Denominator };

struct Token {
  Tok kind = Tok::Literal;
  char ch = 0;
  uint8_t zone = Integer;
  uint16_t count = 0;  // letters of a date code, or the slot of a placeholder in its zone
  uint32_t off = 0;    // literal text
  uint32_t len = 0;
};

enum class Op : uint8_t { None, Lt, Le, Gt, Ge, Eq, Ne };

struct Condition {
  Op op = Op::None;
  double limit = 0;

  bool holds(double v) const {
    switch (op) {
      case Op::None:
        return true;
      case Op::Lt:
        return v < limit;
      case Op::Le:
        return v <= limit;
      case Op::Gt:
        return v > limit;
      case Op::Ge:
        return v >= limit;
      case Op::Eq:
        return v == limit;
      case Op::Ne:
        return v != limit;
    }
    return true;
  }
};

enum class Kind : uint8_t { Number, Date, General };

struct Section {
  std::vector<Token> tokens;
  std::string lits;
  Condition cond;
  Kind kind = Kind::Number;
  bool hasAt = false;
  // Numeric layout.
  bool grouping = false;
  bool scientific = false;
  bool engineering = false;
  bool fraction = false;
  int scale = 0;                         // the value is multiplied by 10^scale before it is shown
  uint16_t places[5] = {0, 0, 0, 0, 0};  // placeholders per zone
  int fixedDenominator = 0;
  // Date layout.
  bool twelveHour = false;
  bool elapsed = false;
  int subSecondDigits = 0;
};

// Splits a code into sections at ';' outside quotes, brackets and escapes. Returns false when a
// bracket is not closed or there are more than four sections.
bool splitSections(std::string_view code, std::vector<std::string_view>& out);
// Parses the text of one section into s; false when it cannot be parsed.
bool parseSection(std::string_view text, Section& s);

// Appends the text of a numeric section for the magnitude a (the caller writes the sign);
// false when the value cannot be shown in the section.
bool renderNumberSection(const Section& s, double a, std::string& out);
// Appends the text of a date or time section for a serial value; false when the value lies
// outside the dates the section can show.
bool renderDateSection(const Section& s, double value, bool date1904, std::string& out);

// Writes an unsigned integer's digits into buf (at least 24 bytes); returns the count.
int uintDigits(char* buf, uint64_t v);

}  // namespace gridmill::xlsx::format
