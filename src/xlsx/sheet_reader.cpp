/*
 * Reads the rows of a worksheet's sheetData and turns each cell into the text it displays, one
 * slot per column. readStretch walks the rows between a start offset and the next stretch's start,
 * calls readRow for each, records layout data and hands the shown rows to RowStretches. readRow
 * tries scanPlainCell's byte-level fast path first and falls back to scanCell's scanner walk;
 * either way placeCell then renders the cell into arena_ and slots_. Every readRow call clears
 * arena_ and slots_, so views from text() last only until the next row is read.
 */
#include "xlsx/sheet_reader.h"

#include <algorithm>
#include <cstdint>

#include "xlsx/cell_name.h"
#include "xlsx/number_text.h"
#include "xlsx/xml_scanner.h"

namespace gridmill::xlsx {

namespace {

using Token = XmlScanner::Token;

// Whether a name equals a short literal; cheaper than a call to memcmp for names of one to
// nine letters.
template <size_t N>
bool is(std::string_view name, const char (&literal)[N]) {
  // N counts the literal's terminating NUL, so a name matches only with exactly N - 1 letters:
  // is(name, "si") needs a two-byte name.
  if (name.size() != N - 1) return false;
  for (size_t i = 0; i + 1 < N; ++i) {
    if (name[i] != literal[i]) return false;
  }
  return true;
}

CellType cellType(std::string_view t) {
  // A missing t attribute reads as a number, as "n" does; an unknown type such as "d" becomes
  // Other, whose value is shown as stored.
  if (t.empty() || is(t, "n")) return CellType::Number;
  if (is(t, "s")) return CellType::SharedString;
  if (is(t, "inlineStr")) return CellType::InlineString;
  if (is(t, "str")) return CellType::FormulaString;
  if (is(t, "b")) return CellType::Boolean;
  if (is(t, "e")) return CellType::Error;
  return CellType::Other;
}

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool parseIndex(std::string_view s, size_t& value) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  // Blanks at either end are dropped first; an empty text fails, and at most 12 digits keep the
  // value below 10^12.
  if (s.empty() || s.size() > 12) return false;
  value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

// The column and row of a cell reference such as "AB12"; column 0 when it is none.
void readReference(std::string_view ref, CellInfo& cell) {
  cell.column = 0;
  uint32_t column = 0;
  size_t i = 0;
  // At most four letters form the column, e.g. "AB12": A gives 1, then 1 * 26 + 2 = 28. A fifth
  // letter is left for the digit loop, which rejects it.
  for (; i < ref.size() && i < 4; ++i) {
    const char c = ref[i];
    if (c >= 'A' && c <= 'Z') {
      column = column * 26 + static_cast<uint32_t>(c - 'A' + 1);
    } else if (c >= 'a' && c <= 'z') {
      column = column * 26 + static_cast<uint32_t>(c - 'a' + 1);
    } else {
      break;
    }
  }
  // The row part: 1 to 7 digits without a leading zero.
  const size_t digits = ref.size() - i;
  // Any failure leaves column 0, which readRow reports as a malformed reference. Missing letters,
  // a missing row or a leading zero such as "A01" all fail.
  if (i == 0 || digits == 0 || digits > 7 || ref[i] == '0') return;
  // Seven digits at most, so the value stays below 10^7 and fits in uint32_t.
  uint32_t row = 0;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return;
    row = row * 10 + static_cast<uint32_t>(ref[i] - '0');
  }
  cell.column = column;
  cell.row = row;
}

// The last row of a range such as "A2:C10" or a single cell "B4"; the sheet's last row when the
// text is no range.
uint32_t rangeLastRow(std::string_view range) {
  const size_t colon = range.find(':');
  const std::string_view last = colon == std::string_view::npos ? range : range.substr(colon + 1);
  uint32_t column = 0, row = 0;
  // With no colon the whole text is the last cell; a last part parseCellName rejects gives
  // kMaxRows. For example, "A2:C10" gives 10.
  return parseCellName(last, column, row) ? row : kMaxRows;
}

std::string at(const XmlScanner& x) { return " at offset " + std::to_string(x.tokenBegin()); }

}  // namespace

// Reads the cell at pos if it has the plain shape in which nearly every cell comes:
// <c r="B2" s="1" t="s"><v>12</v></c> or <c r="B2" s="1"/>, with double quotes, no blanks
// between tags and no references in the value. Leaves pos alone and returns false otherwise.
bool SheetReader::scanPlainCell(std::string_view doc, size_t& pos, Cell& cell) {
  const char* p = doc.data() + pos;
  const char* const end = doc.data() + doc.size();
  // Needs four bytes and "<c" followed by a blank, '>' or '/', so that elements such as <col> go
  // to the scanner.
  if (end - p < 4 || p[0] != '<' || p[1] != 'c' || (p[2] != ' ' && p[2] != '>' && p[2] != '/'))
    return false;
  p += 2;
  bool selfClosing = false;
  for (;;) {
    while (p < end && *p == ' ') ++p;
    if (p >= end) return false;
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '/') {
      if (p + 1 >= end || p[1] != '>') return false;
      p += 2;
      selfClosing = true;
      break;
    }
    const char* name = p;
    while (p < end && *p != '=' && *p != ' ' && *p != '>' && *p != '/' && *p != '&') ++p;
    if (end - p < 2 || p[0] != '=' || p[1] != '"') return false;
    const std::string_view attr(name, static_cast<size_t>(p - name));
    p += 2;
    const char* value = p;
    while (p < end && *p != '"' && *p != '&' && *p != '<') ++p;
    if (p >= end || *p != '"') return false;
    const std::string_view v(value, static_cast<size_t>(p - value));
    ++p;
    if (is(attr, "r")) {
      readReference(v, cell);
    } else if (is(attr, "s")) {
      cell.styleOk = parseIndex(v, cell.style);
    } else if (is(attr, "t")) {
      cell.type = cellType(v);
    } else if (attr.find(':') != std::string_view::npos) {
      return false;  // a namespaced attribute: let the scanner judge it
    }
  }
  if (!selfClosing) {
    // "<c ...></c>" is a cell with no value.
    if (end - p >= 4 && p[0] == '<' && p[1] == '/' && p[2] == 'c' && p[3] == '>') {
      p += 4;
    } else {
      // Only a single <v> child with no blanks qualifies; a cell with <f> or <is> falls back here.
      if (end - p < 3 || p[0] != '<' || p[1] != 'v' || p[2] != '>') return false;
      p += 3;
      const char* value = p;
      while (p < end && *p != '<' && *p != '&') ++p;
      if (end - p < 8 || std::string_view(p, 8) != "</v></c>") return false;
      cell.hasValue = true;
      cell.value = std::string_view(value, static_cast<size_t>(p - value));
      // The loop stopped at the first '&', so the value holds no reference.
      cell.valueDecoded = true;  // holds no reference
      p += 8;
    }
  }
  // pos moves only on success; every earlier return leaves it where readRow found it.
  pos = static_cast<size_t>(p - doc.data());
  return true;
}

// Reads a cell element whose start tag the scanner has just given.
Status SheetReader::scanCell(XmlScanner& x, Cell& cell) {
  x.forEachAttribute([&](std::string_view name, std::string_view value) {
    if (is(name, "r")) {
      readReference(value, cell);
    } else if (is(name, "s")) {
      cell.styleOk = parseIndex(value, cell.style);
    } else if (is(name, "t")) {
      cell.type = cellType(value);
    }
  });
  // The end tag that drops below cellDepth is </c>. Inline text goes straight into arena_, and
  // inlineStart marks where it begins so placeCell can use it as the slot.
  const size_t cellDepth = x.depth();
  cell.inlineStart = arena_.size();
  for (;;) {
    Token t = x.next();
    if (t == Token::Error) return fail(x.error());
    if (t == Token::End && x.depth() < cellDepth) return {};  // </c>
    if (t != Token::Start) continue;
    const std::string_view child = x.name();
    if (is(child, "v")) {
      cell.hasValue = true;
      size_t pieces = 0;
      for (;;) {
        t = x.next();
        if (t == Token::Error) return fail(x.error());
        if (t == Token::End) break;
        if (t == Token::Start) {
          if (!x.skipElement()) return fail(x.error());
          continue;
        }
        if (t != Token::Text) continue;
        // A value in one piece is kept as a view; several pieces (text and CDATA) are joined.
        if (pieces++ == 0) {
          cell.value = x.text();
          cell.valueDecoded = x.cdata();
          continue;
        }
        if (pieces == 2) {
          valueText_.clear();
          if (cell.valueDecoded) {
            valueText_.append(cell.value);
          } else if (!appendDecoded(valueText_, cell.value)) {
            return fail("malformed reference" + at(x));
          }
        }
        if (x.cdata()) {
          valueText_.append(x.text());
        } else if (!appendDecoded(valueText_, x.text())) {
          return fail("malformed reference" + at(x));
        }
      }
      if (pieces >= 2) {
        cell.value = valueText_;
        cell.valueDecoded = true;
      }
    } else if (is(child, "f")) {
      cell.hasFormula = true;
      // t="shared" marks a shared formula and si gives its group. ref marks the master, with its
      // range's last row: ref="B2:B10" gives 10.
      x.forEachAttribute([&](std::string_view name, std::string_view value) {
        size_t n = 0;
        if (is(name, "t")) {
          cell.sharedFormula = is(value, "shared");
        } else if (is(name, "si")) {
          if (parseIndex(value, n) && n <= UINT32_MAX) cell.sharedIndex = static_cast<uint32_t>(n);
        } else if (is(name, "ref")) {
          cell.sharedMaster = true;
          cell.sharedLastRow = rangeLastRow(value);
        }
      });
      if (!x.skipElement()) return fail(x.error());
    } else if (is(child, "is")) {
      cell.hasInline = true;
      // The texts of <t> directly in <is> or in its runs <r>; phonetic runs left out.
      const size_t isDepth = x.depth();
      // Text counts only at exactly the depth of an open <t>; textDepth 0 means no <t> is open.
      size_t textDepth = 0;
      for (;;) {
        t = x.next();
        if (t == Token::Error) return fail(x.error());
        if (t == Token::End) {
          if (x.depth() < isDepth) break;
          if (x.depth() < textDepth) textDepth = 0;
        } else if (t == Token::Start) {
          if (is(x.name(), "t")) {
            textDepth = x.depth();
          } else if (is(x.name(), "rPh")) {
            if (!x.skipElement()) return fail(x.error());
          }
        } else if (t == Token::Text && textDepth != 0 && x.depth() == textDepth) {
          if (!appendStringText(arena_, x.text(), x.cdata()))
            return fail("malformed reference" + at(x));
        }
      }
    } else if (!x.skipElement()) {
      return fail(x.error());
    }
  }
}

// Makes the displayed text of a cell and puts it in its column's slot.
Status SheetReader::placeCell(const Cell& cell, const SheetContext& context) {
  const SharedStrings& strings = context.strings;
  const CellFormats& formats = context.formats;
  Slot slot{nullptr, arena_.size(), 0};
  // Style 0 or a General format leaves values as stored.
  const bool styled = cell.style != 0 && !formats.isGeneral(cell.style);
  auto appendValue = [&]() -> bool {
    if (cell.valueDecoded) {
      arena_.append(cell.value);
      return true;
    }
    return appendDecoded(arena_, cell.value);
  };
  // Renders the text appended since from through the style's format.
  auto renderTextFrom = [&](size_t from) {
    // Moves the text appended since from into valueText_, truncates arena_ back to from and
    // appends the formatted form in its place.
    if (!styled) return;
    valueText_.assign(arena_, from, std::string::npos);
    arena_.resize(from);
    formats.appendText(arena_, cell.style, valueText_);
  };
  switch (cell.type) {
    case CellType::SharedString: {
      if (!cell.hasValue || cell.value.empty()) break;
      size_t index = 0;
      if (!parseIndex(cell.value, index) || index >= strings.size())
        return fail("shared string index " + std::string(cell.value) + " out of range");
      if (context.stringUses != nullptr) ++(*context.stringUses)[index];
      const std::string_view s = strings.text(index);
      if (styled) {
        formats.appendText(arena_, cell.style, s);
      } else {
        // An unstyled shared string is not copied: the slot points into the table's own storage.
        slot = Slot{s.data(), 0, s.size()};
      }
      break;
    }
    case CellType::InlineString:
      // Inline text was already appended by scanCell at inlineStart; without <is>, a <v> value is
      // appended instead.
      if (cell.hasInline) {
        slot.offset = cell.inlineStart;
      } else if (cell.hasValue && !appendValue()) {
        return fail("malformed reference in a cell value");
      }
      renderTextFrom(slot.offset);
      break;
    case CellType::FormulaString:
      if (cell.hasValue) {
        if (cell.valueDecoded) {
          arena_.append(cell.value);
        } else if (!appendStringText(arena_, cell.value, false)) {
          return fail("malformed reference in a cell value");
        }
        renderTextFrom(slot.offset);
      }
      break;
    case CellType::Boolean:
      if (cell.hasValue && !cell.value.empty())
        arena_.append(cell.value == "0" || cell.value == "false" ? "FALSE" : "TRUE");
      break;
    case CellType::Number: {
      if (!cell.hasValue || cell.value.empty()) break;
      std::string_view stored = cell.value;
      if (!cell.valueDecoded) {
        valueText_.clear();
        if (!appendDecoded(valueText_, cell.value))
          return fail("malformed reference in a cell value");
        stored = valueText_;
      }
      if (!styled) {
        // Unstyled numbers take appendStoredNumber's form, or the raw text when that fails.
        if (!appendStoredNumber(arena_, stored)) arena_.append(stored);
        break;
      }
      double number;
      generalText_.clear();
      // Formatting needs both the parsed number and its general text; otherwise the stored text is
      // shown.
      if (parseStoredNumber(stored, number) && appendStoredNumber(generalText_, stored)) {
        formats.appendNumber(arena_, cell.style, number, generalText_, context.date1904);
      } else {
        arena_.append(stored);
      }
      break;
    }
    case CellType::Error:
    case CellType::Other:
      if (cell.hasValue && !appendValue()) return fail("malformed reference in a cell value");
      break;
  }
  // Only unstyled shared strings set external; every other slot covers what was appended since its
  // offset.
  if (slot.external == nullptr) slot.length = arena_.size() - slot.offset;
  const size_t column = cell.column;
  // A cell in order appends its slot. A gap fills with empty slots, and an earlier column
  // overwrites: with 2 slots, column 5 resizes to 5 and sets index 4.
  if (slots_.size() + 1 == column) {
    slots_.push_back(slot);
  } else {
    if (slots_.size() < column) slots_.resize(column, Slot{nullptr, 0, 0});
    slots_[column - 1] = slot;
  }
  return {};
}

// Trailing empty slots do not count, so a row of only empty cells has width 0.
size_t SheetReader::width() const {
  size_t width = slots_.size();
  while (width > 0 && slots_[width - 1].length == 0) --width;
  return width;
}

// column must be below slots_.size(); the view lasts until the next readRow clears arena_.
std::string_view SheetReader::text(size_t column) const {
  const Slot& s = slots_[column];
  return {s.external != nullptr ? s.external : arena_.data() + s.offset, s.length};
}

Status SheetReader::readRow(XmlScanner& x, const SheetContext& context, size_t rowNumber,
                            std::vector<CellInfo>* cells) {
  arena_.clear();
  slots_.clear();
  rowHasFormula_ = false;
  rowMinColumn_ = 0;
  rowMaxColumn_ = 0;
  if (cells != nullptr) cells->clear();
  const std::string_view xml = x.document();
  // A self-closing <row/> has no cells; the fast path is skipped, so the scanner returns its end
  // at once.
  const bool emptyRow = x.selfClosing();
  uint32_t lastColumn = 0;
  for (;;) {
    Cell cell;
    // A cell without r takes the column after the previous cell, starting at 1.
    cell.column = lastColumn + 1;
    size_t pos = x.position();
    if (!emptyRow && scanPlainCell(xml, pos, cell)) {
      cell.begin = x.position();
      cell.end = pos;
      x.advanceTo(pos);
    } else {
      const Token t = x.next();
      if (t == Token::Error) return fail(x.error());
      if (t == Token::End) return {};  // </row>
      if (t != Token::Start) continue;
      if (!is(x.name(), "c")) {
        if (!x.skipElement()) return fail(x.error());
        continue;
      }
      cell.begin = x.tokenBegin();
      if (auto s = scanCell(x, cell); !s) return s;
      cell.end = x.position();
    }
    // A nonzero row shows that readReference accepted the reference, and it must match the row
    // element.
    if (cell.column == 0) return fail("malformed cell reference" + at(x));
    // A cell that names another row than its row element is read as neither: the sheet is
    // damaged.
    if (cell.row != 0 && cell.row != rowNumber)
      return fail("cell of row " + std::to_string(rowNumber) + " refers to row " +
                  std::to_string(cell.row) + at(x));
    if (cell.column > kMaxColumns) return fail("column out of range" + at(x));
    if (!cell.styleOk) return fail("malformed style index" + at(x));
    lastColumn = cell.column;
    rowHasFormula_ = rowHasFormula_ || cell.hasFormula;
    // The row's least and greatest columns go into the layout record.
    if (rowMinColumn_ == 0 || cell.column < rowMinColumn_) rowMinColumn_ = cell.column;
    if (cell.column > rowMaxColumn_) rowMaxColumn_ = cell.column;
    if (auto s = placeCell(cell, context); !s) return s;
    if (cells != nullptr) cells->push_back(cell);
  }
}

Status SheetReader::readStretch(XmlScanner& x, const SheetContext& context, RowStretches& rows,
                                Stretch& s) {
  using Outcome = Stretch::Outcome;
  SheetLayout* const layout = s.layout;
  for (;;) {
    // Checked before every token, so another thread can stop the read; the outcome is then Misfit.
    if (s.abandoned != nullptr && s.abandoned->load(std::memory_order_relaxed)) {
      s.outcome = Outcome::Misfit;
      return {};
    }
    const size_t tokenBegin = x.position();
    const Token t = x.next();
    if (t == Token::Error) return fail(x.error());
    if (t == Token::End) {
      if (layout != nullptr) layout->rowsEnd = tokenBegin;
      break;  // </sheetData>
    }
    if (t != Token::Start) continue;
    // A start tag exactly at s.end is where the next stretch begins; one past it means this
    // stretch read into the next one's range.
    if (x.tokenBegin() >= s.end) {
      // The next stretch begins here, unless its start lay inside something this one read.
      s.outcome = x.tokenBegin() == s.end ? Outcome::ReachedNext : Outcome::Misfit;
      return {};
    }
    if (!is(x.name(), "row")) {
      if (!x.skipElement()) return fail(x.error());
      continue;
    }
    // A row without r follows the last row; the first row of a stretch gets 0 and fails the range
    // check below.
    size_t rowNumber = s.lastRowKnown ? s.lastRow + 1 : 0;
    if (!readRowNumber(x, rowNumber)) return fail("malformed row number" + at(x));
    if (rowNumber == 0 || rowNumber > kMaxRows)
      return fail("row number " + std::to_string(rowNumber) + " out of range");
    if (s.lastRowKnown && rowNumber <= s.lastRow)
      return fail("row " + std::to_string(rowNumber) + " out of order" + at(x));
    if (!s.lastRowKnown) s.firstRow = rowNumber;
    s.lastRowKnown = true;
    s.lastRow = rowNumber;
    const size_t rowBegin = x.tokenBegin();
    // The first row keeps the position after its start tag. Once a later row begins at least step
    // bytes past that mark, [kept, rowBegin) goes to discard and the mark moves to that row.
    if (s.once != nullptr) {
      // The start tag of a stretch's first row is read by the stretch before too: it is kept.
      if (s.kept == SIZE_MAX) {
        s.kept = x.position();
      } else if (rowBegin >= s.kept + s.once->step) {
        s.once->discard(s.kept, rowBegin);
        s.kept = rowBegin;
        s.discarded = true;
      }
    }
    if (auto status = readRow(x, context, rowNumber, nullptr); !status) return status;
    const size_t w = width();
    if (layout != nullptr) {
      // Row 1 fixes the layout width. Each fingerprint covers exactly that many columns: width 3
      // and a row of width 1 add one text and skip 2; wider rows are cut.
      if (rowNumber == 1) layout->width = layout->headerShownWidth = w;
      RowFingerprint f(layout->width);
      const size_t shown = std::min(w, layout->width);
      for (size_t c = 0; c < shown; ++c) f.add(text(c));
      f.skip(layout->width - shown);
      layout->rows.push_back({static_cast<uint32_t>(rowNumber), rowMinColumn_, rowMaxColumn_,
                              rowBegin, x.position(), f.value()});
    }

    // A row with neither content nor a formula shows only if a later row does.
    if (w == 0 && !rowHasFormula_) continue;
    if (!s.emittedKnown) {
      // The empty rows before it belong to the stretch before.
      s.emittedKnown = true;
      // Row n is given at position n - 1. Starting emitted at rowNumber - 1 gives no empty rows
      // before the stretch's first shown row, but later gaps are filled: rows 5 and 8 give
      // positions 4, 5 and 6 empty, then 7.
      s.firstGiven = s.emitted = rowNumber - 1;
    }
    while (s.emitted + 1 < rowNumber) rows.row(s.index, s.emitted++, {});
    views_.clear();
    for (size_t c = 0; c < w; ++c) views_.push_back(text(c));
    rows.row(s.index, s.emitted++, views_);
    // The stretch stops after its first shown row.
    if (s.pauseAfterFirstRow) {
      s.outcome = Outcome::Paused;
      return {};
    }
  }
  // The rest of the document must be well formed too.
  for (;;) {
    const Token t = x.next();
    if (t == Token::Error) return fail(x.error());
    if (t == Token::Done) break;
  }
  s.outcome = Outcome::Finished;
  return {};
}

// A row without r keeps the given number; a malformed r returns false.
bool readRowNumber(const XmlScanner& x, size_t& rowNumber) {
  bool ok = true;
  x.forEachAttribute([&](std::string_view name, std::string_view value) {
    if (is(name, "r")) ok = parseIndex(value, rowNumber);
  });
  return ok;
}

}  // namespace gridmill::xlsx
