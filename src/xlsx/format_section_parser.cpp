/*
 * Turns the text of a number format code into the Section that the renderers read. splitSections
 * cuts a code at semicolons that are not quoted, escaped or bracketed. parseSection then scans one
 * section character by character into raw tokens, keeping literal text in the section's lits
 * buffer and pointing at it by offset and length. A last pass decides from those tokens whether
 * the section is a date, General or numeric one, and rewrites the tokens to match. Date letters
 * become year, month, minute and so on; numeric placeholders get zones and slots, and commas and
 * percents become grouping or scale. Tokens that do not fit the chosen kind become literal text or
 * Nothing.
 */
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "xlsx/format_section.h"

namespace gridmill::xlsx::format {

namespace {

// Bytes in the UTF-8 character that starts at i, read from its lead byte and cut at the end of s
// and at the first byte that is not a continuation; e.g. a lead 0xE2 followed by 'a' gives 1, so
// escapes and skips never swallow the next ASCII character.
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
  // Needs i <= s.size(), since the unsigned difference would wrap for a larger i; every caller
  // passes i < text.size().
  if (s.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (lower(s[i + k]) != lower(word[k])) return false;
  }
  return true;
}

class SectionParser {
 public:
  explicit SectionParser(Section& s) : s_(s) {}

  // Fails only on a bracket that is not closed or that bracket() rejects; any other text parses,
  // with unknown characters kept as literals.
  bool parse(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      switch (c) {
        case '"': {
          // A quote that is not closed takes the rest of the section as literal text.
          const size_t end = text.find('"', i + 1);
          const size_t stop = end == std::string_view::npos ? text.size() : end;
          literal(text.substr(i + 1, stop - i - 1));
          i = stop == text.size() ? stop : stop + 1;
          break;
        }
        case '\\': {
          // A trailing backslash adds nothing.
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
          // An unclosed bracket fails the whole section, as it does in splitSections.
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
          // E+ and e- start an exponent, with the sign kept in ch; a lone lowercase e is a year
          // letter in date sections and returns to literal text otherwise, while a lone E is
          // always literal.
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
            // Only the case of the first letter picks the upper or lower form, so "Am/pm" counts
            // as AM/PM.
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
          // A run of one letter in any case is one token: "yyyy" is y with count 4, and "mmDD"
          // gives m with 2 then d with 2.
          size_t n = 1;
          while (i + n < text.size() && lower(text[i + n]) == l) ++n;
          dateLetter(l, n);
          i += n;
          break;
        }
        default:
          if (c >= '1' && c <= '9') {
            // Digits 1-9 may still form a fixed denominator; finishNumber decides, and otherwise
            // they become literal text.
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
    // Counts are capped at 1000 so they fit the 16-bit count.
    t.count = static_cast<uint16_t>(n > 1000 ? 1000 : n);
    s_.tokens.push_back(t);
  }

  void literal(std::string_view text) {
    if (text.empty()) return;
    // Adjacent literals share one token; the offset check merges only when the previous token's
    // text ends exactly where the new text starts in lits.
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
      // Two-character operators are tried first: "<=100" gives Le with limit 100, "<>0" gives Ne,
      // and a lone '=' gives Eq.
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
      // from_chars does not take a leading '+', so it is stripped after the spaces around the
      // number are trimmed.
      if (!num.empty() && num.front() == '+') num.remove_prefix(1);
      double limit = 0;
      const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), limit);
      // An empty limit or trailing text such as "<10x" fails the section.
      if (num.empty() || ec != std::errc() || end != num.data() + num.size()) return false;
      // Only the first condition of a section is kept.
      if (s_.cond.op == Op::None) s_.cond = Condition{op, limit};
      return true;
    }
    if (c == '$') {
      // [$€-407]: the currency symbol before the '-', then a locale id that we ignore.
      const size_t dash = b.find('-');
      // [$-409] gives an empty symbol, which literal() drops; with no dash, the whole rest of the
      // bracket is the symbol.
      literal(b.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
      return true;
    }
    const char l = lower(c);
    if (l == 'h' || l == 'm' || l == 's') {
      bool same = true;
      // Only a run of one letter is elapsed time: [hh] is ElapsedHour with count 2, while [hm]
      // falls through and changes nothing.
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
          // A lone e does not make a section a date one, since it also appears in numeric codes.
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
    // Date wins over General, and General over numeric: a section with both h and General is a
    // date section.
    if (date) {
      finishDate();
    } else if (general) {
      s_.kind = Kind::General;
      for (Token& t : s_.tokens) {
        // In a General section every other code, placeholders included, becomes literal text,
        // while '@' stays a text placeholder.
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
        // The exponent is written in upper case, whatever case the code used.
        text = t.ch == '+' ? "E+" : "E-";
        break;
      case Tok::DateLetter:
        // Only 'e' reaches here (a lone 'e' in a numeric section): the letter itself.
        s_.lits.append(t.count, t.ch);
        t = Token{Tok::Literal, 0, Integer, 0, static_cast<uint32_t>(s_.lits.size() - t.count),
                  t.count};
        return;
      default:
        // Kinds with no text of their own, such as General in a date section, are dropped as
        // Nothing.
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
      // Scans back past literal tokens only, so "h:mm" sees the hour across the colon.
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
    // A point can start sub-seconds only after a second has appeared, so token order matters here.
    bool seenSecond = false;
    for (size_t i = 0; i < toks.size(); ++i) {
      Token& t = toks[i];
      switch (t.kind) {
        case Tok::DateLetter:
          switch (t.ch) {
            case 'y':
            case 'e':
              t.kind = Tok::Year;
              // A lone e is a four-digit year.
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
              // Three or more m's are always a month. Earlier tokens are already resolved, so the
              // previous one is tested as Hour, while later ones are not, so the next one is
              // tested as the raw letter s; "h:mm" and "mm:ss" give minutes, "m/d/yy" a month.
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
          // "ss.000" gives SubSecond 3; in "ss.0000" the fourth 0 stays a Digit that the default
          // case turns into literal "0"; later points stay literal.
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
    // The first slash with a placeholder before it and a placeholder or digit 1-9 after it is the
    // fraction bar; any other slash becomes literal text.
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
        if (toks[i].kind == Tok::Digit) toks[i].zone = Integer;
      }
      for (size_t i = numStart; i < slash; ++i) toks[i].zone = Numerator;
      if (toks[slash + 1].kind == Tok::LitDigit) {
        int den = 0;
        size_t i = slash + 1;
        // Digits 1-9 and 0 placeholders after the bar make the fixed denominator, so "?/100" gives
        // 100; growth stops once den reaches 100000000, so later digits are consumed but ignored
        // and den stays within an int.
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
        // The first denominator token becomes a literal of den's digits and the others are
        // Nothing.
        toks[slash + 1] =
            Token{Tok::Literal, 0, Integer, 0, off, static_cast<uint32_t>(r.ptr - buf)};
        for (size_t k = i; k < n; ++k) {
          // Placeholders after the denominator are plain text.
          if (toks[k].kind == Tok::Digit) asLiteral(toks[k]);
        }
      } else {
        size_t i = slash + 1;
        for (; i < n && toks[i].kind == Tok::Digit; ++i) toks[i].zone = Denominator;
        for (; i < n; ++i) {
          if (toks[i].kind == Tok::Digit) asLiteral(toks[i]);
        }
      }
      for (size_t i = 0; i < n; ++i) {
        // A fraction section has no decimal point or exponent, so those become literal text.
        if (toks[i].kind == Tok::Point || toks[i].kind == Tok::Exponent ||
            (toks[i].kind == Tok::Slash && i != slash)) {
          asLiteral(toks[i]);
        }
      }
    } else {
      // Zones by position: integer digits, then the fraction after the first point, then the
      // exponent after E+ or E-.
      uint8_t zone = Integer;
      bool anyDigit = false;
      for (Token& t : toks) {
        if (t.kind == Tok::Digit) {
          t.zone = zone;
          anyDigit = true;
        } else if (t.kind == Tok::Point) {
          if (zone == Integer) {
            zone = Fraction;
          } else {
            asLiteral(t);
          }
        } else if (t.kind == Tok::Exponent) {
          // An E+ before any placeholder, or a second one, is literal text.
          if (zone != Exponent && anyDigit) {
            zone = Exponent;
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
      // A comma also counts as following a placeholder when it comes after a point outside
      // fractions, so "0.," scales.
      const bool afterDigit = i > 0 && (toks[i - 1].kind == Tok::Digit ||
                                        (toks[i - 1].kind == Tok::Point && !s_.fraction));
      const bool beforeDigit = j < n && toks[j].kind == Tok::Digit;
      // Commas between placeholders vanish, and they group only when both neighbours are integer
      // placeholders: "#,##0" groups, while "0.0,0" does not.
      if (afterDigit && beforeDigit) {
        if (toks[j].zone == Integer && toks[i - 1].kind == Tok::Digit &&
            toks[i - 1].zone == Integer) {
          s_.grouping = true;
        }
        for (size_t k = i; k < j; ++k) toks[k].kind = Tok::Nothing;
      } else if (afterDigit) {
        // Each trailing comma divides by 1000: "0.0,," gives scale -6, and "#,##0," both groups
        // and gives -3.
        s_.scale -= 3 * static_cast<int>(j - i);
        for (size_t k = i; k < j; ++k) toks[k].kind = Tok::Nothing;
      } else {
        for (size_t k = i; k < j; ++k) asLiteral(toks[k]);
      }
      // Skips the rest of the run, so the loop's increment lands on j.
      i = j - 1;
    }
    for (Token& t : toks) {
      // Each % adds 2, so "0%%" scales by 10^4.
      if (t.kind == Tok::Percent) s_.scale += 2;
      // Leftover digits 1-9 and a lone e become literal text.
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
      const bool fromLeft = t.zone == Fraction || t.zone == Denominator;
      // Integer, exponent and numerator slots count from the right, so "#,##0" gives 3, 2, 1, 0;
      // fraction and denominator slots count from the left, so ".00" gives 0, 1.
      t.count = fromLeft ? k : static_cast<uint16_t>(s_.places[t.zone] - 1 - k);
    }
    if (s_.scientific && s_.places[Integer] > 1) {
      for (const Token& t : toks) {
        // Engineering notation needs several integer placeholders with a '#' among them:
        // "##0.0E+0" is engineering, "00.0E+0" is not.
        if (t.kind == Tok::Digit && t.zone == Integer && t.ch == '#') s_.engineering = true;
      }
    }
  }

  Section& s_;
};

}  // namespace

bool splitSections(std::string_view code, std::vector<std::string_view>& out) {
  size_t start = 0;
  size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    // Quoted text, a character after '\\', '_' or '*', and brackets are skipped whole, so a ';'
    // inside them does not split.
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
      // Sections can be empty: "0;" gives two sections, the second one empty.
      out.push_back(code.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  out.push_back(code.substr(start));
  // Sections are appended to out even when there are more than four and false is returned.
  return out.size() <= 4;
}

// Tokens and literals are appended to whatever s already holds.
bool parseSection(std::string_view text, Section& s) { return SectionParser(s).parse(text); }

}  // namespace gridmill::xlsx::format
