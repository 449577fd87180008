// A number format: its sections, parsed by format_section_parser.cpp, and the choice of the
// section that shows a value (by sign, zero, condition or text), which the number and date
// renderers (format_number_section.cpp, format_date_section.cpp) then write in one pass.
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

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/format_section.h"
#include "xlsx/number_text.h"

namespace gridmill::xlsx {

using format::Condition;
using format::Kind;
using format::Op;
using format::Section;
using format::Tok;
using format::Token;

struct NumberFormat::Impl {
  std::vector<Section> sections;
  int numeric = 0;       // sections used for numbers (the first `numeric` ones)
  int textSection = -1;  // the section used for text, or -1
  bool conditional = false;
  bool plainText = true;  // texts render unchanged (no text section, or a bare @)
};

namespace {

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
  if (code.empty() || !format::splitSections(code, parts)) return NumberFormat();
  auto impl = std::make_shared<Impl>();
  impl->sections.resize(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!format::parseSection(parts[i], impl->sections[i])) return NumberFormat();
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
      shown = format::renderDateSection(s, dropSign ? a : value, date1904, out);
      break;
    case Kind::Number:
      if (negative && !dropSign) out.push_back('-');
      shown = format::renderNumberSection(s, a, out);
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
