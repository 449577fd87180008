// The number-format parser and renderer. A code is split into sections at ';', each section into
// tokens; numeric sections get their placeholders sorted into zones (integer, fraction, exponent,
// numerator, denominator) at parse time, so rendering is one pass over the tokens.
//
// Where the two references differ, the text follows the common spreadsheet program, not the
// LibreOffice export used to check the cases (tests/data/number_formats.tsv lists each case):
// - a negative value that rounds to zero keeps its sign (-0.001 in 0.00 shows -0.00);
// - `_x` gives one blank whatever x is (LibreOffice gives one to three by the glyph's width);
// - am/pm and a/p keep the letter case written in the code (LibreOffice upper-cases am/pm and
//   lower-cases A/P);
// - a time rounds to the whole second (or to the shown fraction of a second) before its fields
//   are cut, so 11:59:59.6 in h:mm shows 12:00 (LibreOffice cuts first);
// - the 1900 date system counts 1900-02-29 (serial 60) and starts at 1900-01-00 (serial 0);
//   LibreOffice counts from 1899-12-30, which differs below serial 61;
// - y and yyy show 2 and 4 digits, e shows the 4-digit year, mmmmm the month's first letter.
#include "xlsx/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "xlsx/number_text.h"

namespace gridmill::xlsx {

namespace {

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
enum Zone : uint8_t { kInt, kFrac, kExp, kNum, kDen };

struct Token {
  Tok kind = Tok::Literal;
  char ch = 0;
  uint8_t zone = kInt;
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

}  // namespace

struct NumberFormat::Impl {
  std::vector<Section> sections;
  int numeric = 0;       // sections used for numbers (the first `numeric` ones)
  int textSection = -1;  // the section used for text, or -1
  bool conditional = false;
  bool plainText = true;  // texts render unchanged (no text section, or a bare @)
};

namespace {

// ---------------------------------------------------------------------------------------------
// Parsing

size_t charLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = 1;
  if (c >= 0xF0) {
    n = 4;
  } else if (c >= 0xE0) {
    n = 3;
  } else if (c >= 0xC0) {
    n = 2;
  }
  if (i + n > s.size()) n = s.size() - i;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return k;
  }
  return n;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoreCase(std::string_view s, size_t i, std::string_view word) {
  if (s.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (lower(s[i + k]) != lower(word[k])) return false;
  }
  return true;
}

// Splits a code into sections at ';' outside quotes, brackets and escapes. Returns false when a
// bracket is not closed or there are more than four sections.
bool splitSections(std::string_view code, std::vector<std::string_view>& out) {
  size_t start = 0;
  size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    if (c == '"') {
      const size_t end = code.find('"', i + 1);
      i = end == std::string_view::npos ? code.size() : end + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
      if (i < code.size()) i += charLength(code, i);
    } else if (c == '[') {
      const size_t end = code.find(']', i + 1);
      if (end == std::string_view::npos) return false;
      i = end + 1;
    } else if (c == ';') {
      out.push_back(code.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  out.push_back(code.substr(start));
  return out.size() <= 4;
}

class SectionParser {
 public:
  explicit SectionParser(Section& s) : s_(s) {}

  bool parse(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      switch (c) {
        case '"': {
          const size_t end = text.find('"', i + 1);
          const size_t stop = end == std::string_view::npos ? text.size() : end;
          literal(text.substr(i + 1, stop - i - 1));
          i = stop == text.size() ? stop : stop + 1;
          break;
        }
        case '\\': {
          ++i;
          if (i < text.size()) {
            const size_t n = charLength(text, i);
            literal(text.substr(i, n));
            i += n;
          }
          break;
        }
        case '_':
          // The blank a character's width leaves: one blank in exported text.
          ++i;
          if (i < text.size()) i += charLength(text, i);
          literal(" ");
          break;
        case '*':
          // Fill to the column's width: nothing in exported text.
          ++i;
          if (i < text.size()) i += charLength(text, i);
          break;
        case '[': {
          const size_t end = text.find(']', i + 1);
          if (end == std::string_view::npos) return false;
          if (!bracket(text.substr(i + 1, end - i - 1))) return false;
          i = end + 1;
          break;
        }
        case '0':
        case '#':
        case '?':
          add(Tok::Digit, c);
          ++i;
          break;
        case '.':
          add(Tok::Point, c);
          ++i;
          break;
        case ',':
          add(Tok::Comma, c);
          ++i;
          break;
        case '%':
          add(Tok::Percent, c);
          ++i;
          break;
        case '/':
          add(Tok::Slash, c);
          ++i;
          break;
        case '@':
          add(Tok::At, c);
          s_.hasAt = true;
          ++i;
          break;
        case 'E':
        case 'e':
          if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) {
            add(Tok::Exponent, text[i + 1]);
            i += 2;
          } else if (c == 'e') {
            dateLetter('e', 1);
            ++i;
          } else {
            literal(text.substr(i, 1));
            ++i;
          }
          break;
        case 'G':
        case 'g':
          if (startsWithIgnoreCase(text, i, "general")) {
            add(Tok::General, 0);
            i += 7;
          } else {
            literal(text.substr(i, 1));
            ++i;
          }
          break;
        case 'A':
        case 'a':
          if (startsWithIgnoreCase(text, i, "am/pm")) {
            add(Tok::AmPm, c == 'A' ? 'F' : 'f');
            i += 5;
          } else if (startsWithIgnoreCase(text, i, "a/p")) {
            add(Tok::AmPm, c == 'A' ? 'S' : 's');
            i += 3;
          } else {
            literal(text.substr(i, 1));
            ++i;
          }
          break;
        case 'y':
        case 'Y':
        case 'm':
        case 'M':
        case 'd':
        case 'D':
        case 'h':
        case 'H':
        case 's':
        case 'S': {
          const char l = lower(c);
          size_t n = 1;
          while (i + n < text.size() && lower(text[i + n]) == l) ++n;
          dateLetter(l, n);
          i += n;
          break;
        }
        default:
          if (c >= '1' && c <= '9') {
            add(Tok::LitDigit, c);
            ++i;
          } else {
            const size_t n = charLength(text, i);
            literal(text.substr(i, n));
            i += n;
          }
          break;
      }
    }
    finish();
    return true;
  }

 private:
  void add(Tok kind, char ch) {
    Token t;
    t.kind = kind;
    t.ch = ch;
    s_.tokens.push_back(t);
  }

  void dateLetter(char l, size_t n) {
    Token t;
    t.kind = Tok::DateLetter;
    t.ch = l;
    t.count = static_cast<uint16_t>(n > 1000 ? 1000 : n);
    s_.tokens.push_back(t);
  }

  void literal(std::string_view text) {
    if (text.empty()) return;
    if (!s_.tokens.empty() && s_.tokens.back().kind == Tok::Literal &&
        s_.tokens.back().off + s_.tokens.back().len == s_.lits.size()) {
      s_.tokens.back().len += static_cast<uint32_t>(text.size());
    } else {
      Token t;
      t.kind = Tok::Literal;
      t.off = static_cast<uint32_t>(s_.lits.size());
      t.len = static_cast<uint32_t>(text.size());
      s_.tokens.push_back(t);
    }
    s_.lits.append(text);
  }

  // The content of [...]: a condition, an elapsed-time code, a currency or locale tag, or a
  // colour and other words that do not change the text.
  bool bracket(std::string_view b) {
    if (b.empty()) return true;
    const char c = b[0];
    if (c == '<' || c == '>' || c == '=') {
      Op op;
      size_t n = 1;
      if (c == '<' && b.size() > 1 && b[1] == '=') {
        op = Op::Le, n = 2;
      } else if (c == '<' && b.size() > 1 && b[1] == '>') {
        op = Op::Ne, n = 2;
      } else if (c == '>' && b.size() > 1 && b[1] == '=') {
        op = Op::Ge, n = 2;
      } else {
        op = c == '<' ? Op::Lt : c == '>' ? Op::Gt : Op::Eq;
      }
      std::string_view num = b.substr(n);
      while (!num.empty() && num.front() == ' ') num.remove_prefix(1);
      while (!num.empty() && num.back() == ' ') num.remove_suffix(1);
      if (!num.empty() && num.front() == '+') num.remove_prefix(1);
      double limit = 0;
      const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), limit);
      if (num.empty() || ec != std::errc() || end != num.data() + num.size()) return false;
      if (s_.cond.op == Op::None) s_.cond = Condition{op, limit};
      return true;
    }
    if (c == '$') {
      // [$€-407]: the currency symbol before the '-', then a locale id that we ignore.
      const size_t dash = b.find('-');
      literal(b.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
      return true;
    }
    const char l = lower(c);
    if (l == 'h' || l == 'm' || l == 's') {
      bool same = true;
      for (const char k : b) same = same && lower(k) == l;
      if (same) {
        Token t;
        t.kind = l == 'h' ? Tok::ElapsedHour : l == 'm' ? Tok::ElapsedMinute : Tok::ElapsedSecond;
        t.count = static_cast<uint16_t>(b.size() > 1000 ? 1000 : b.size());
        s_.tokens.push_back(t);
        return true;
      }
    }
    return true;  // [Red], [Color10], [DBNum1], ...: no effect on the text
  }

  void finish() {
    bool date = false;
    bool general = false;
    for (const Token& t : s_.tokens) {
      switch (t.kind) {
        case Tok::DateLetter:
          date = date || t.ch != 'e';
          break;
        case Tok::AmPm:
        case Tok::ElapsedHour:
        case Tok::ElapsedMinute:
        case Tok::ElapsedSecond:
          date = true;
          break;
        case Tok::General:
          general = true;
          break;
        default:
          break;
      }
    }
    if (date) {
      finishDate();
    } else if (general) {
      s_.kind = Kind::General;
      for (Token& t : s_.tokens) {
        if (t.kind != Tok::General && t.kind != Tok::Literal && t.kind != Tok::At) asLiteral(t);
      }
    } else {
      finishNumber();
    }
  }

  // Turns a token into the literal text of its character(s).
  void asLiteral(Token& t) {
    char buf[2] = {t.ch, 0};
    std::string_view text;
    switch (t.kind) {
      case Tok::Digit:
      case Tok::LitDigit:
      case Tok::Point:
      case Tok::Comma:
      case Tok::Percent:
      case Tok::Slash:
        text = std::string_view(buf, 1);
        break;
      case Tok::Exponent:
        text = t.ch == '+' ? "E+" : "E-";
        break;
      case Tok::DateLetter:
        // Only 'e' reaches here (a lone 'e' in a numeric section): the letter itself.
        s_.lits.append(t.count, t.ch);
        t = Token{Tok::Literal, 0, kInt, 0, static_cast<uint32_t>(s_.lits.size() - t.count),
                  t.count};
        return;
      default:
        t.kind = Tok::Nothing;
        return;
    }
    t.kind = Tok::Literal;
    t.off = static_cast<uint32_t>(s_.lits.size());
    t.len = static_cast<uint32_t>(text.size());
    s_.lits.append(text);
  }

  void finishDate() {
    s_.kind = Kind::Date;
    auto& toks = s_.tokens;
    // Resolve m as month or minute: minute right after an hour, or right before a second
    // (literals between them do not count).
    auto prevCode = [&](size_t i) -> const Token* {
      while (i-- > 0) {
        if (toks[i].kind != Tok::Literal) return &toks[i];
      }
      return nullptr;
    };
    auto nextCode = [&](size_t i) -> const Token* {
      for (++i; i < toks.size(); ++i) {
        if (toks[i].kind != Tok::Literal) return &toks[i];
      }
      return nullptr;
    };
    bool seenSecond = false;
    for (size_t i = 0; i < toks.size(); ++i) {
      Token& t = toks[i];
      switch (t.kind) {
        case Tok::DateLetter:
          switch (t.ch) {
            case 'y':
            case 'e':
              t.kind = Tok::Year;
              if (t.ch == 'e') t.count = 4;
              break;
            case 'd':
              t.kind = Tok::Day;
              break;
            case 'h':
              t.kind = Tok::Hour;
              break;
            case 's':
              t.kind = Tok::Second;
              seenSecond = true;
              break;
            default: {  // 'm'
              bool minute = false;
              if (t.count <= 2) {
                const Token* p = prevCode(i);
                const Token* n = nextCode(i);
                minute = (p && (p->kind == Tok::Hour || p->kind == Tok::ElapsedHour ||
                                (p->kind == Tok::DateLetter && p->ch == 'h'))) ||
                         (n && (n->kind == Tok::ElapsedSecond ||
                                (n->kind == Tok::DateLetter && n->ch == 's')));
              }
              t.kind = minute ? Tok::Minute : Tok::Month;
              break;
            }
          }
          break;
        case Tok::AmPm:
          s_.twelveHour = true;
          break;
        case Tok::ElapsedHour:
        case Tok::ElapsedMinute:
          s_.elapsed = true;
          break;
        case Tok::ElapsedSecond:
          s_.elapsed = true;
          seenSecond = true;
          break;
        case Tok::Point: {
          size_t n = 0;
          while (i + 1 + n < toks.size() && toks[i + 1 + n].kind == Tok::Digit &&
                 toks[i + 1 + n].ch == '0') {
            ++n;
          }
          if (seenSecond && n > 0 && s_.subSecondDigits == 0) {
            const size_t shown = n > 3 ? 3 : n;
            t.kind = Tok::SubSecond;
            t.count = static_cast<uint16_t>(shown);
            s_.subSecondDigits = static_cast<int>(shown);
            for (size_t k = 1; k <= shown; ++k) toks[i + k].kind = Tok::Nothing;
            i += shown;
          } else {
            asLiteral(t);
          }
          break;
        }
        case Tok::Literal:
        case Tok::At:
        case Tok::Nothing:
          break;
        default:
          asLiteral(t);
          break;
      }
    }
  }

  void finishNumber() {
    auto& toks = s_.tokens;
    const size_t n = toks.size();
    // Fraction: a slash right after a digit placeholder, followed by placeholders or by the
    // digits of a fixed denominator.
    size_t slash = n;
    for (size_t i = 1; i + 1 < n; ++i) {
      if (toks[i].kind == Tok::Slash && toks[i - 1].kind == Tok::Digit &&
          (toks[i + 1].kind == Tok::Digit || toks[i + 1].kind == Tok::LitDigit)) {
        slash = i;
        break;
      }
    }
    if (slash < n) {
      s_.fraction = true;
      size_t numStart = slash;
      while (numStart > 0 && toks[numStart - 1].kind == Tok::Digit) --numStart;
      for (size_t i = 0; i < numStart; ++i) {
        if (toks[i].kind == Tok::Digit) toks[i].zone = kInt;
      }
      for (size_t i = numStart; i < slash; ++i) toks[i].zone = kNum;
      if (toks[slash + 1].kind == Tok::LitDigit) {
        int den = 0;
        size_t i = slash + 1;
        for (; i < n &&
               (toks[i].kind == Tok::LitDigit || (toks[i].kind == Tok::Digit && toks[i].ch == '0'));
             ++i) {
          if (den < 100000000) den = den * 10 + (toks[i].ch - '0');
          toks[i].kind = Tok::Nothing;
        }
        s_.fixedDenominator = den;
        // The denominator is shown as written: keep its digits as one literal at the first.
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, den);
        const uint32_t off = static_cast<uint32_t>(s_.lits.size());
        s_.lits.append(buf, r.ptr);
        toks[slash + 1] = Token{Tok::Literal, 0, kInt, 0, off, static_cast<uint32_t>(r.ptr - buf)};
        for (size_t k = i; k < n; ++k) {
          if (toks[k].kind == Tok::Digit) asLiteral(toks[k]);
        }
      } else {
        size_t i = slash + 1;
        for (; i < n && toks[i].kind == Tok::Digit; ++i) toks[i].zone = kDen;
        for (; i < n; ++i) {
          if (toks[i].kind == Tok::Digit) asLiteral(toks[i]);
        }
      }
      for (size_t i = 0; i < n; ++i) {
        if (toks[i].kind == Tok::Point || toks[i].kind == Tok::Exponent ||
            (toks[i].kind == Tok::Slash && i != slash)) {
          asLiteral(toks[i]);
        }
      }
    } else {
      // Zones by position: integer digits, then the fraction after the first point, then the
      // exponent after E+ or E-.
      uint8_t zone = kInt;
      bool anyDigit = false;
      for (Token& t : toks) {
        if (t.kind == Tok::Digit) {
          t.zone = zone;
          anyDigit = true;
        } else if (t.kind == Tok::Point) {
          if (zone == kInt) {
            zone = kFrac;
          } else {
            asLiteral(t);
          }
        } else if (t.kind == Tok::Exponent) {
          if (zone != kExp && anyDigit) {
            zone = kExp;
            s_.scientific = true;
          } else {
            asLiteral(t);
          }
        } else if (t.kind == Tok::Slash) {
          asLiteral(t);
        }
      }
    }
    // Commas: between integer placeholders they group thousands; after the last placeholder
    // before the point or the end they divide by 1000 each.
    for (size_t i = 0; i < n; ++i) {
      if (toks[i].kind != Tok::Comma) continue;
      size_t j = i;
      while (j < n && toks[j].kind == Tok::Comma) ++j;
      const bool afterDigit = i > 0 && (toks[i - 1].kind == Tok::Digit ||
                                        (toks[i - 1].kind == Tok::Point && !s_.fraction));
      const bool beforeDigit = j < n && toks[j].kind == Tok::Digit;
      if (afterDigit && beforeDigit) {
        if (toks[j].zone == kInt && toks[i - 1].kind == Tok::Digit && toks[i - 1].zone == kInt) {
          s_.grouping = true;
        }
        for (size_t k = i; k < j; ++k) toks[k].kind = Tok::Nothing;
      } else if (afterDigit) {
        s_.scale -= 3 * static_cast<int>(j - i);
        for (size_t k = i; k < j; ++k) toks[k].kind = Tok::Nothing;
      } else {
        for (size_t k = i; k < j; ++k) asLiteral(toks[k]);
      }
      i = j - 1;
    }
    for (Token& t : toks) {
      if (t.kind == Tok::Percent) s_.scale += 2;
      if (t.kind == Tok::LitDigit || t.kind == Tok::DateLetter) asLiteral(t);
    }
    // Slots: integer, exponent and numerator digits count from the right, fraction and
    // denominator digits from the left.
    for (const Token& t : toks) {
      if (t.kind == Tok::Digit) ++s_.places[t.zone];
    }
    uint16_t seen[5] = {0, 0, 0, 0, 0};
    for (Token& t : toks) {
      if (t.kind != Tok::Digit) continue;
      const uint16_t k = seen[t.zone]++;
      const bool fromLeft = t.zone == kFrac || t.zone == kDen;
      t.count = fromLeft ? k : static_cast<uint16_t>(s_.places[t.zone] - 1 - k);
    }
    if (s_.scientific && s_.places[kInt] > 1) {
      for (const Token& t : toks) {
        if (t.kind == Tok::Digit && t.zone == kInt && t.ch == '#') s_.engineering = true;
      }
    }
  }

  Section& s_;
};

// ---------------------------------------------------------------------------------------------
// Decimal digits

// A non-negative value as at most 15 significant digits: value = 0.d[0]d[1]... × 10^exp.
// n == 0 means zero.
struct Decimal {
  char d[20];
  int n = 0;
  int exp = 0;

  char at(int i) const { return i >= 0 && i < n ? d[i] : '0'; }

  // Rounds half away from zero so that `keep` digits remain.
  void roundTo(int keep) {
    if (keep >= n) return;
    if (keep < 0) {
      n = 0;
      return;
    }
    const bool up = d[keep] >= '5';
    n = keep;
    if (up) {
      int i = n - 1;
      while (i >= 0 && d[i] == '9') --i;
      if (i < 0) {
        d[0] = '1';
        n = 1;
        ++exp;
      } else {
        ++d[i];
        n = i + 1;
      }
    }
    while (n > 0 && d[n - 1] == '0') --n;
  }
};

// The 15 significant digits a spreadsheet program keeps of a value, so that 0.995 rounds to 1.00.
Decimal decompose(double a) {
  Decimal r;
  if (a == 0 || !std::isfinite(a)) return r;
  char buf[40];
  // The shortest digits are the faster conversion; only values that need more than 15 digits
  // to read back (and subnormal ones, which have fewer) are converted again, rounded to 15.
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const char* mark =
      static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(res.ptr - buf)));
  if ((mark != nullptr && mark - buf > 16) ||
      a < std::numeric_limits<double>::min()) {  // d.ddd...: more than 15 digits
    res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
  }
  const char* p = buf;
  r.d[r.n++] = *p++;
  if (p < res.ptr && *p == '.') ++p;
  while (p < res.ptr && *p != 'e') r.d[r.n++] = *p++;
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e);
  r.exp = e + 1;
  while (r.n > 0 && r.d[r.n - 1] == '0') --r.n;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Rendering

// A run of digits for one zone: right-aligned zones (integer, exponent, numerator) fill from the
// right, with extra digits at the leftmost placeholder; left-aligned ones (fraction,
// denominator) fill from the left. shown is how many leading digits of a left-aligned zone are
// significant; the rest are padded by placeholder type.
struct ZoneDigits {
  const char* p = nullptr;
  int n = 0;
  int shown = 0;
};

void pad(std::string& out, char placeholder) {
  if (placeholder == '0') {
    out.push_back('0');
  } else if (placeholder == '?') {
    out.push_back(' ');
  }
}

class NumberRenderer {
 public:
  NumberRenderer(const Section& s, std::string& out) : s_(s), out_(out) {}

  ZoneDigits zones[5];
  bool blankFraction = false;  // a fraction of 0 with an integer part: the fraction is blanks
  const char* expSign = "";

  void run() {
    for (const Token& t : s_.tokens) {
      switch (t.kind) {
        case Tok::Literal:
          out_.append(s_.lits, t.off, t.len);
          break;
        case Tok::Digit:
          digit(t);
          break;
        case Tok::Point:
          out_.push_back('.');
          break;
        case Tok::Percent:
          out_.push_back('%');
          break;
        case Tok::Slash:
          out_.push_back(blankFraction ? ' ' : '/');
          break;
        case Tok::Exponent:
          out_.push_back('E');
          out_.append(expSign);
          if (s_.places[kExp] == 0) out_.append(zones[kExp].p, static_cast<size_t>(zones[kExp].n));
          break;
        default:
          break;
      }
    }
  }

 private:
  void digit(const Token& t) {
    const ZoneDigits& z = zones[t.zone];
    const int slot = t.count;
    if (t.zone == kFrac || t.zone == kDen) {
      if (blankFraction && t.zone == kDen) {
        out_.push_back(' ');
      } else if (slot < z.n && slot < z.shown) {
        out_.push_back(z.p[slot]);
      } else {
        pad(out_, t.ch);
      }
      return;
    }
    if (blankFraction && t.zone == kNum) {
      out_.push_back(' ');
      return;
    }
    const int places = s_.places[t.zone];
    const bool group = s_.grouping && t.zone == kInt;
    if (slot == places - 1) {
      for (int pos = z.n - 1; pos >= places; --pos) {
        out_.push_back(z.p[z.n - 1 - pos]);
        if (group && pos % 3 == 0) out_.push_back(',');
      }
    }
    if (slot < z.n) {
      out_.push_back(z.p[z.n - 1 - slot]);
      if (group && slot > 0 && slot % 3 == 0) out_.push_back(',');
    } else {
      pad(out_, t.ch);
      if (group && slot > 0 && slot % 3 == 0) {
        if (t.ch == '0') {
          out_.push_back(',');
        } else if (t.ch == '?') {
          out_.push_back(' ');
        }
      }
    }
  }

  const Section& s_;
  std::string& out_;
};

// Writes an unsigned integer's digits into buf (at least 24 bytes); returns the count.
int uintDigits(char* buf, uint64_t v) {
  const auto r = std::to_chars(buf, buf + 24, v);
  return static_cast<int>(r.ptr - buf);
}

// The closest fraction num/den to x (0 <= x < 1 for mixed numbers) with den <= maxDen.
void bestFraction(double x, int64_t maxDen, int64_t& num, int64_t& den) {
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double r = x;
  for (int iter = 0; iter < 64; ++iter) {
    const double af = std::floor(r);
    if (af > 1e12) break;
    const auto a = static_cast<int64_t>(af);
    const int64_t q2 = q0 + a * q1;
    if (q2 > maxDen) break;
    const int64_t p2 = p0 + a * p1;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double frac = r - af;
    if (frac < 1e-12) break;
    r = 1 / frac;
  }
  if (q1 == 0) {  // x beyond every bound: cannot happen for x < 1, kept for safety
    num = static_cast<int64_t>(std::llround(x)), den = 1;
    return;
  }
  // The best semiconvergent below the bound, against the last convergent.
  const int64_t k = (maxDen - q0) / q1;
  const int64_t pa = p0 + k * p1, qa = q0 + k * q1;
  const double ea = std::fabs(x - static_cast<double>(pa) / static_cast<double>(qa));
  const double eb = std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1));
  if (qa > 0 && ea < eb) {
    num = pa, den = qa;
  } else {
    num = p1, den = q1;
  }
}

bool renderNumberSection(const Section& s, double a, std::string& out) {
  for (const uint16_t p : s.places) {
    if (p > 300) return false;  // more placeholders than any value has digits
  }
  NumberRenderer r(s, out);
  char intBuf[400];
  char fracBuf[400];
  char expBuf[24];
  char numBuf[24];
  char denBuf[24];

  Decimal dec = decompose(a);
  if (dec.n > 0) dec.exp += s.scale;

  if (s.fraction) {
    // Mixed (# ?/?) or improper (?/?) fraction of the scaled value.
    double v = a;
    if (s.scale != 0) v = a * std::pow(10.0, s.scale);
    if (!(v <= 9e15)) return false;  // beyond what a fraction can show, or scaled past infinity
    const bool mixed = s.places[kInt] > 0;
    double whole = mixed ? std::floor(v) : 0;
    double rest = v - whole;
    int64_t num = 0, den = 1;
    if (s.fixedDenominator > 0) {
      den = s.fixedDenominator;
      const double scaled = std::round(rest * static_cast<double>(den));
      if (scaled > 9e15) return false;
      num = static_cast<int64_t>(scaled);
    } else {
      int64_t maxDen = 1;
      for (int k = 0; k < s.places[kDen] && k < 7; ++k) maxDen *= 10;
      maxDen = maxDen > 1 ? maxDen - 1 : 1;
      if (mixed) {
        bestFraction(rest, maxDen, num, den);
      } else {
        if (v > 9e15) return false;
        const double w = std::floor(v);
        bestFraction(v - w, maxDen, num, den);
        num += static_cast<int64_t>(w) * den;
      }
    }
    if (mixed && num >= den) {
      whole += static_cast<double>(num / den);
      num %= den;
    }
    if (whole > 9e15) return false;
    const auto w = static_cast<uint64_t>(whole);
    if (mixed && num == 0) {
      r.blankFraction = true;
      r.zones[kInt] = {intBuf, uintDigits(intBuf, w), 0};
      if (w == 0) {
        // Zero shows as 0 even when the integer placeholder is #.
        r.zones[kInt] = {intBuf, 1, 0};
        intBuf[0] = '0';
      }
    } else {
      r.zones[kInt] = {intBuf, w == 0 ? 0 : uintDigits(intBuf, w), 0};
      const int nn = uintDigits(numBuf, static_cast<uint64_t>(num));
      r.zones[kNum] = {numBuf, nn, nn};
      const int dn = uintDigits(denBuf, static_cast<uint64_t>(den));
      r.zones[kDen] = {denBuf, dn, dn};
    }
    r.run();
    return true;
  }

  if (s.scientific) {
    const int intPlaces = s.places[kInt] > 0 ? s.places[kInt] : 1;
    const int fracPlaces = s.places[kFrac];
    int exponent = 0;
    int intDigits = 1;
    if (dec.n > 0) {
      for (int pass = 0; pass < 2; ++pass) {
        const int e = dec.exp - 1;  // decimal exponent of the leading digit
        if (s.engineering) {
          // ##0.0E+0: the exponent is a multiple of the integer placeholders.
          const int m = ((e % intPlaces) + intPlaces) % intPlaces;
          exponent = e - m;
          intDigits = m + 1;
        } else {
          // One integer digit; further 0 placeholders pad it (00.0E+0 shows 01.2E+4).
          exponent = e;
          intDigits = 1;
        }
        const int before = dec.exp;
        dec.roundTo(intDigits + fracPlaces);
        if (dec.exp == before || dec.n == 0) break;
      }
    }
    int ni = 0;
    if (dec.n > 0) {
      for (int i = 0; i < intDigits; ++i) intBuf[ni++] = dec.at(i);
    }
    r.zones[kInt] = {intBuf, ni, 0};
    int nf = 0;
    int lastSig = 0;
    for (int i = 0; i < fracPlaces; ++i) {
      fracBuf[nf++] = dec.n > 0 ? dec.at(intDigits + i) : '0';
      if (fracBuf[nf - 1] != '0') lastSig = nf;
    }
    r.zones[kFrac] = {fracBuf, nf, lastSig};
    const bool negExp = exponent < 0;
    for (const Token& t : s.tokens) {
      if (t.kind == Tok::Exponent) {
        r.expSign = negExp ? "-" : (t.ch == '+' ? "+" : "");
        break;
      }
    }
    const int ne = uintDigits(expBuf, static_cast<uint64_t>(negExp ? -exponent : exponent));
    r.zones[kExp] = {expBuf, ne, 0};
    r.run();
    return true;
  }

  // Fixed notation.
  const int fracPlaces = s.places[kFrac];
  if (dec.n > 0) dec.roundTo(dec.exp + fracPlaces);
  const int intLen = dec.n > 0 && dec.exp > 0 ? dec.exp : 0;
  if (intLen > 350 || fracPlaces > 350) return false;
  for (int i = 0; i < intLen; ++i) intBuf[i] = dec.at(i);
  r.zones[kInt] = {intBuf, intLen, 0};
  int lastSig = 0;
  for (int i = 0; i < fracPlaces; ++i) {
    fracBuf[i] = dec.n > 0 ? dec.at(dec.exp + i) : '0';
    if (fracBuf[i] != '0') lastSig = i + 1;
  }
  r.zones[kFrac] = {fracBuf, fracPlaces, lastSig};
  r.run();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Dates

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<uint64_t>(z - era * 146097);
  const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {y + (m <= 2 ? 1 : 0), m, d};
}

constexpr std::string_view kMonths[12] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
constexpr std::string_view kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};

void appendPadded(std::string& out, uint64_t v, int width) {
  if (v < 100 && width <= 2) {  // the common case of date and time fields
    if (v >= 10 || width == 2) out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
    return;
  }
  char buf[24];
  const int n = uintDigits(buf, v);
  for (int i = n; i < width; ++i) out.push_back('0');
  out.append(buf, static_cast<size_t>(n));
}

// The last serial a date can show: 9999-12-31.
constexpr double kMaxSerial1900 = 2958465.0;
constexpr double kMaxSerial1904 = 2957003.0;

bool renderDateSection(const Section& s, double value, bool date1904, std::string& out) {
  const bool negative = value < 0;
  if (negative && !s.elapsed) return false;
  double a = std::fabs(value);
  if (a >= (date1904 ? kMaxSerial1904 : kMaxSerial1900) + 1) return false;

  int64_t unitsPerSecond = 1;
  for (int k = 0; k < s.subSecondDigits; ++k) unitsPerSecond *= 10;
  const int64_t unitsPerDay = 86400 * unitsPerSecond;
  auto days = static_cast<int64_t>(std::floor(a));
  auto units = static_cast<int64_t>(
      std::llround((a - static_cast<double>(days)) * static_cast<double>(unitsPerDay)));
  if (units >= unitsPerDay) {
    ++days;
    units -= unitsPerDay;
  }
  const int64_t secondsOfDay = units / unitsPerSecond;
  const int64_t subSecond = units % unitsPerSecond;
  const int hour = static_cast<int>(secondsOfDay / 3600);
  const int minute = static_cast<int>(secondsOfDay / 60 % 60);
  const int second = static_cast<int>(secondsOfDay % 60);
  const int64_t totalSeconds = days * 86400 + secondsOfDay;

  // The calendar date: the 1900 system counts 1900-01-00 as serial 0 and the nonexistent
  // 1900-02-29 as serial 60; the 1904 system counts from 1904-01-01.
  CivilDate date{1900, 1, 0};
  int weekday = 0;  // 0 = Sunday
  if (date1904) {
    date = civilFromDays(days - 24107);  // 1904-01-01 is day -24107 of 1970
    weekday = static_cast<int>((days + 5) % 7);
  } else {
    if (days == 60) {
      date = {1900, 2, 29};
    } else if (days > 0) {
      date = civilFromDays(days - (days < 60 ? 25568 : 25569));
    }
    weekday = static_cast<int>((days + 6) % 7);
  }

  if (negative) out.push_back('-');
  bool firstElapsed = true;
  for (const Token& t : s.tokens) {
    switch (t.kind) {
      case Tok::Literal:
        out.append(s.lits, t.off, t.len);
        break;
      case Tok::Year:
        if (t.count <= 2) {
          appendPadded(out, static_cast<uint64_t>(date.year % 100), 2);
        } else {
          appendPadded(out, static_cast<uint64_t>(date.year), 4);
        }
        break;
      case Tok::Month:
        if (t.count <= 2) {
          appendPadded(out, static_cast<uint64_t>(date.month), t.count);
        } else {
          const std::string_view name = kMonths[date.month - 1];
          out.append(t.count == 3 ? name.substr(0, 3) : t.count == 4 ? name : name.substr(0, 1));
        }
        break;
      case Tok::Day:
        if (t.count <= 2) {
          appendPadded(out, static_cast<uint64_t>(date.day), t.count);
        } else {
          const std::string_view name = kDays[weekday];
          out.append(t.count == 3 ? name.substr(0, 3) : name);
        }
        break;
      case Tok::Hour: {
        int h = hour;
        if (s.twelveHour) {
          h %= 12;
          if (h == 0) h = 12;
        }
        appendPadded(out, static_cast<uint64_t>(h), t.count >= 2 ? 2 : 1);
        break;
      }
      case Tok::Minute:
        appendPadded(out, static_cast<uint64_t>(minute), t.count >= 2 ? 2 : 1);
        break;
      case Tok::Second:
        appendPadded(out, static_cast<uint64_t>(second), t.count >= 2 ? 2 : 1);
        break;
      case Tok::SubSecond:
        out.push_back('.');
        appendPadded(out, static_cast<uint64_t>(subSecond), t.count);
        break;
      case Tok::AmPm: {
        const bool pm = hour >= 12;
        switch (t.ch) {
          case 'F':
            out.append(pm ? "PM" : "AM");
            break;
          case 'f':
            out.append(pm ? "pm" : "am");
            break;
          case 'S':
            out.push_back(pm ? 'P' : 'A');
            break;
          default:
            out.push_back(pm ? 'p' : 'a');
            break;
        }
        break;
      }
      case Tok::ElapsedHour:
      case Tok::ElapsedMinute:
      case Tok::ElapsedSecond: {
        // The first elapsed field counts the whole span; a later one counts within its unit.
        const int64_t whole = t.kind == Tok::ElapsedHour     ? totalSeconds / 3600
                              : t.kind == Tok::ElapsedMinute ? totalSeconds / 60
                                                             : totalSeconds;
        int64_t v = whole;
        if (!firstElapsed) v = t.kind == Tok::ElapsedHour ? whole : whole % 60;
        firstElapsed = false;
        appendPadded(out, static_cast<uint64_t>(v), t.count > 9 ? 9 : t.count);
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

void appendGeneral(const Section& s, std::string_view general, std::string& out) {
  for (const Token& t : s.tokens) {
    if (t.kind == Tok::Literal) {
      out.append(s.lits, t.off, t.len);
    } else if (t.kind == Tok::General) {
      out.append(general);
    }
  }
}

void appendTextSection(const Section& s, std::string_view text, std::string& out) {
  for (const Token& t : s.tokens) {
    if (t.kind == Tok::Literal) {
      out.append(s.lits, t.off, t.len);
    } else if (t.kind == Tok::At) {
      out.append(text);
    }
  }
}

// Whether the section's own condition limits it to negative values, so that it shows them
// without the sign ([<0] or [<=0]).
bool conditionIsNegative(const Condition& c) {
  return (c.op == Op::Lt || c.op == Op::Le) && c.limit <= 0;
}

}  // namespace

NumberFormat NumberFormat::parse(std::string_view code) {
  std::vector<std::string_view> parts;
  if (code.empty() || !splitSections(code, parts)) return NumberFormat();
  auto impl = std::make_shared<Impl>();
  impl->sections.resize(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    SectionParser p(impl->sections[i]);
    if (!p.parse(parts[i])) return NumberFormat();
  }
  const int count = static_cast<int>(parts.size());
  impl->numeric = count;
  if (count == 4) {
    impl->numeric = 3;
    impl->textSection = 3;
  } else if (impl->sections.back().hasAt && impl->sections.back().kind != Kind::Date) {
    impl->numeric = count - 1;
    impl->textSection = count - 1;
  }
  if (impl->textSection >= 0) {
    const Section& t = impl->sections[static_cast<size_t>(impl->textSection)];
    impl->plainText = t.tokens.size() == 1 && t.tokens[0].kind == Tok::At;
  }
  for (int i = 0; i < impl->numeric && i < 2; ++i) {
    if (impl->sections[static_cast<size_t>(i)].cond.op != Op::None) impl->conditional = true;
  }
  if (count == 1 && impl->numeric == 1) {
    const Section& s = impl->sections[0];
    if (s.kind == Kind::General && s.tokens.size() == 1 && s.cond.op == Op::None) {
      return NumberFormat();  // plain General
    }
  }
  return NumberFormat(std::move(impl));
}

bool NumberFormat::isGeneral() const {
  return impl_ == nullptr || (impl_->numeric == 0 && impl_->plainText);
}

bool NumberFormat::isDateTime() const {
  return impl_ != nullptr && impl_->numeric > 0 && impl_->sections[0].kind == Kind::Date;
}

// The displayed text of a number appended to out. given is the caller's General text of the
// value, or null to have it made here when a section needs it.
void NumberFormat::appendNumberWith(std::string& out, double value, const std::string_view* given,
                                    bool date1904) const {
  // The General text of the value as it came, a negative zero included.
  const double asGiven = value;
  auto appendGeneralText = [&] {
    if (given != nullptr) {
      out.append(*given);
    } else if (std::isfinite(asGiven)) {
      appendGeneralNumber(out, asGiven);
    }
  };
  if (impl_ == nullptr || impl_->numeric == 0 || !std::isfinite(value)) {
    appendGeneralText();
    return;
  }
  const Impl& f = *impl_;
  if (value == 0) value = 0;  // no negative zero
  int index = 0;
  bool dropSign = false;
  if (!f.conditional) {
    // One section: every value, negative ones with a minus sign. Two or three: positive (and
    // zero, with two); negative, without the sign; zero.
    if (f.numeric >= 2 && value < 0) {
      index = 1;
      dropSign = true;
    } else if (f.numeric >= 3 && value == 0) {
      index = 2;
    }
  } else {
    // [cond1]a;[cond2]b;c: the first section whose condition holds; the third, or a second
    // without its own condition, takes the rest.
    const Condition& c0 = f.sections[0].cond;
    const Condition* c1 = f.numeric >= 2 ? &f.sections[1].cond : nullptr;
    if (c0.op != Op::None && c0.holds(value)) {
      index = 0;
      dropSign = conditionIsNegative(c0);
    } else if (c1 && c1->op != Op::None && c1->holds(value)) {
      index = 1;
      dropSign = true;
    } else if (f.numeric >= 3) {
      index = 2;
    } else if (f.numeric == 2 && c1->op == Op::None) {
      index = 1;
      dropSign = true;
    } else {
      appendGeneralText();  // no section takes the value
      return;
    }
  }
  const Section& s = f.sections[static_cast<size_t>(index)];
  const bool negative = value < 0;
  const double a = std::fabs(value);
  const size_t start = out.size();
  bool shown = true;
  switch (s.kind) {
    case Kind::General: {
      std::string made;
      if (given == nullptr) appendGeneralNumber(made, value);
      std::string_view g = given != nullptr ? *given : std::string_view(made);
      // A given text of a negative zero ("-0") shows without its sign, as the made one does.
      if (!g.empty() && g.front() == '-' && (negative || value == 0)) {
        g.remove_prefix(1);
        if (negative && !dropSign) out.push_back('-');
      }
      appendGeneral(s, g, out);
      break;
    }
    case Kind::Date:
      shown = renderDateSection(s, dropSign ? a : value, date1904, out);
      break;
    case Kind::Number:
      if (negative && !dropSign) out.push_back('-');
      shown = renderNumberSection(s, a, out);
      break;
  }
  if (!shown) {
    out.resize(start);
    appendGeneralText();
  }
}

void NumberFormat::appendNumber(std::string& out, double value, std::string_view generalText,
                                bool date1904) const {
  appendNumberWith(out, value, &generalText, date1904);
}

void NumberFormat::appendNumber(std::string& out, double value, bool date1904) const {
  appendNumberWith(out, value, nullptr, date1904);
}

std::string NumberFormat::renderNumber(double value, std::string_view generalText,
                                       bool date1904) const {
  std::string out;
  appendNumber(out, value, generalText, date1904);
  return out;
}

void NumberFormat::appendText(std::string& out, std::string_view text) const {
  if (impl_ == nullptr || impl_->textSection < 0) {
    out.append(text);
    return;
  }
  appendTextSection(impl_->sections[static_cast<size_t>(impl_->textSection)], text, out);
}

std::string NumberFormat::renderText(std::string_view text) const {
  std::string out;
  appendText(out, text);
  return out;
}

}  // namespace gridmill::xlsx
