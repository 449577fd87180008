/*
 * Rewrites a worksheet part so that its rows show a table's header (row 1) and records (rows 2
 * on), copying every row that already shows them byte for byte. write reads the head up to
 * <sheetData> for the <dimension>, the column styles and the namespace prefix, copies it with a
 * blank <dimension> of fixed width, then walks the old rows either by a cached SheetLayout or by
 * reading each one. Table rows the part lacks are written as new rows before the next old row with
 * a higher number, and the rest after the last. A changed row is rebuilt cell by cell, keeping
 * cells that already match; Context carries the bounds, the broken shared formulas and the layout
 * being produced through all of it. writeRun does the same for one run of rows, carrying the
 * broken formulas from run to run.
 */
#include "xlsx/sheet_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "text/text.h"
#include "xlsx/cell_name.h"
#include "xlsx/number_text.h"
#include "xlsx/xml_scanner.h"

namespace gridmill::xlsx {

namespace {

using Token = XmlScanner::Token;

// The width reserved for the ref of <dimension>: "XFD1048576:XFD1048576".
constexpr size_t kDimensionRefWidth = 21;
// The placeholder written by writeHead and the element from dimensionElement both start with this,
// so the two are the same length and one can overwrite the other in place.
constexpr std::string_view kDimensionOpen = "<dimension ref=\"";

// Accepts only 1 to 12 ASCII digits, with no sign or blanks: "42" gives 42, while "", "-1" and "4
// 2" give false.
bool parseNumber(std::string_view s, size_t& value) {
  if (s.empty() || s.size() > 12) return false;
  value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

// The attributes of a start tag without the one named name (its qualified name).
std::string withoutAttribute(std::string_view attributes, std::string_view name) {
  // Copies the attributes one at a time, each from the blanks before it to its closing quote, and
  // leaves out those named name: ` r="3" spans="1:4" s="2"` without "spans" gives ` r="3" s="2"`.
  std::string out;
  size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (i < attributes.size()) {
    const size_t start = i;
    while (i < attributes.size() && blank(attributes[i])) ++i;
    const size_t nameBegin = i;
    while (i < attributes.size() && attributes[i] != '=' && !blank(attributes[i])) ++i;
    const std::string_view attr = attributes.substr(nameBegin, i - nameBegin);
    while (i < attributes.size() && attributes[i] != '"' && attributes[i] != '\'') ++i;
    // With no quote left, the rest is kept as it stands and the walk ends.
    if (i >= attributes.size()) {
      out.append(attributes.substr(start));
      break;
    }
    const char quote = attributes[i];
    const size_t close = attributes.find(quote, i + 1);
    // A value with no closing quote runs to the end of the attributes.
    i = close == std::string_view::npos ? attributes.size() : close + 1;
    // The blanks before an attribute go with it, so dropping one leaves no doubled space.
    if (attr != name) out.append(attributes.substr(start, i - start));
  }
  return out;
}

// The column width of a table as the writer compares its rows: the header's, or more when row 1
// shows more.
size_t comparedWidth(const TableContent& table, size_t headerShownWidth) {
  // A header of 5 columns whose row 1 shows 7 compares 7 columns; each side is first held to
  // kMaxColumns.
  return std::max(std::min<size_t>(table.header.size(), kMaxColumns),
                  std::min<size_t>(headerShownWidth, kMaxColumns));
}

// Exact equality first; otherwise the two are equal when their general number texts are equal.
bool numericallyEqual(double a, double b) {
  if (a == b) return true;
  // The reader shows at most 15 significant digits: values that show alike are alike.
  return generalNumber(a) == generalNumber(b);
}

}  // namespace

// Counts UTF-16 units, two for a code point above 0xFFFF and one for anything else, invalid bytes
// included, and cuts before the code point that would pass the limit, so a cut never splits one.
std::string_view cutToCellLimit(std::string_view s) {
  // A string of no more bytes than the limit cannot hold more units than bytes.
  if (s.size() <= kMaxCellTextUnits) return s;  // a byte is at most one unit
  size_t units = 0;
  size_t i = 0;
  while (i < s.size()) {
    char32_t rune;
    const size_t width = text::decodeRune(s, i, rune);
    const size_t need = (rune >= 0x10000 && rune != text::kInvalidRune) ? 2 : 1;
    if (units + need > kMaxCellTextUnits) break;
    units += need;
    i += width;
  }
  return s.substr(0, i);
}

std::string emptyWorksheet() {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         "\n"
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<dimension ref="A1"/><sheetData/></worksheet>)";
}

void SheetBounds::note(uint32_t column, uint32_t row) {
  minRow = std::min(minRow, row);
  maxRow = std::max(maxRow, row);
  minColumn = std::min(minColumn, column);
  maxColumn = std::max(maxColumn, column);
}

void SheetBounds::add(const SheetLayout::Row& row) {
  // A row with minColumn 0 has no cells and leaves the bounds as they are.
  if (row.minColumn == 0) return;
  note(row.minColumn, row.number);
  note(row.maxColumn, row.number);
}

void SheetBounds::add(const SheetBounds& other) {
  // A maxRow of 0 stands for bounds in which nothing was noted, as dimensionElement reads it.
  if (other.maxRow == 0) return;
  note(other.minColumn, other.minRow);
  note(other.maxColumn, other.maxRow);
}

std::string SheetBounds::dimensionElement() const {
  std::string ref;
  // Nothing noted gives "A1"; one cell gives a single reference such as "B3"; more give a range
  // such as "A1:D10".
  if (maxRow == 0) {
    ref = "A1";
  } else {
    appendColumnLetters(ref, minColumn);
    ref += std::to_string(minRow);
    if (minRow != maxRow || minColumn != maxColumn) {
      ref.push_back(':');
      appendColumnLetters(ref, maxColumn);
      ref += std::to_string(maxRow);
    }
  }
  std::string element(kDimensionOpen);
  // The reference is padded with spaces to kDimensionRefWidth: "A1:D10" (6 characters) gets 15, so
  // the element has the placeholder's length.
  element += ref + "\"" + std::string(kDimensionRefWidth - ref.size(), ' ') + "/>";
  return element;
}

using DesiredKind = SheetWriter::Desired::Kind;

struct SheetWriter::Context {
  std::string_view xml;
  const TableContent& table;
  SharedStrings& strings;
  SheetContext read;
  os::LargeBuffer& out;
  SheetWriteOutcome& outcome;
  // headerWidth is the header's columns, at most kMaxColumns; width is the columns compared in
  // each row, at least headerWidth and more when row 1 shows more.
  size_t headerWidth = 0;
  // The table's rows counting the header as row 1.
  size_t tableRows = 0;
  size_t width = 0;
  // For each shared formula whose first cell was replaced, the last row of that cell's range:
  // later cells of the formula in those rows have lost their formula's text.
  BrokenFormulas brokenShared = {};
  struct ColumnStyle {
    uint32_t first, last;
    std::string style;
  };
  // From the <cols> of the head, used for new cells outside a custom-formatted row.
  std::vector<ColumnStyle> columnStyles = {};
  // The s of the row being rewritten, kept only when the row is marked customFormat.
  std::string rowStyle = {};
  SheetBounds bounds = {};

  uint32_t rowMinColumn = 0, rowMaxColumn = 0;  // of the row being written
  SheetLayout* produced = nullptr;
  std::string prefix = {};  // of the part's elements, with its colon: "x:" or ""
  std::string valueOpen = "<v>";
  std::string valueClose = "</v></c>";
  bool rowOneRewritten = false;

  // The header's columns and the rows of the table, as the sheet can hold them.
  void measureTable() {
    headerWidth = std::min<size_t>(table.header.size(), kMaxColumns);
    // A table of 10 records has 11 rows; the records are held so that the total stays within
    // kMaxRows.
    tableRows = 1 + std::min<size_t>(table.recordCount, kMaxRows - 1);
  }
  // Elements written here take the namespace prefix the part gives its own: that of the
  // element x has just given.
  void takePrefixOf(const XmlScanner& x) {
    // The qualified name minus the local name: "x:sheetData" leaves "x:", and an unprefixed
    // "sheetData" leaves "".
    prefix = std::string(x.qualifiedName().substr(0, x.qualifiedName().size() - x.name().size()));
    valueOpen = "<" + prefix + "v>";
    valueClose = "</" + prefix + "v></" + prefix + "c>";
  }
  void note(uint32_t column, size_t row) {
    bounds.note(column, static_cast<uint32_t>(row));
    // A rowMinColumn of 0 means no cell of the row has been noted yet.
    if (rowMinColumn == 0 || column < rowMinColumn) rowMinColumn = column;
    rowMaxColumn = std::max(rowMaxColumn, column);
  }
  std::string_view styleOfNewCell(uint32_t column) const {
    // A custom row style wins over column styles; otherwise the first <col> range that covers the
    // column gives the style.
    if (!rowStyle.empty()) return rowStyle;
    for (const ColumnStyle& c : columnStyles) {
      if (column >= c.first && column <= c.last) return c.style;
    }
    return {};
  }
};

void SheetWriter::desireText(size_t i, std::string_view text) {
  // An empty text, or one cut to nothing, stays Empty and is not held, so it compares like a null
  // value.
  text = cutToCellLimit(text);
  if (text.empty()) return;
  desired_[i].kind = DesiredKind::Text;
  desired_[i].text = text;
  held_.push_back(i);
}

// Sets the wanted content of column i and adds i to held_ unless the value is null or empty;
// texts_[i] owns the text made here so the view in desired_ stays valid until the next row.
void SheetWriter::desire(size_t i, const Value& v) {
  Desired& d = desired_[i];
  switch (v.kind()) {
    case Kind::Null:
      return;
    case Kind::Integer:
      d.kind = DesiredKind::Integer;
      d.integer = v.asInteger();
      break;
    case Kind::Float:
      // A non-finite float is written and compared as its text.
      if (!std::isfinite(v.asFloat())) {
        texts_[i] = text::formatFloat(v.asFloat());
        desireText(i, texts_[i]);
        return;
      }
      d.kind = DesiredKind::Float;
      d.number = v.asFloat();
      break;
    case Kind::Text:
      desireText(i, v.asText());
      return;
    default:
      texts_[i] = textForm(v);
      desireText(i, texts_[i]);
      return;
  }
  held_.push_back(i);
}

// Makes desired_ the wanted content of the row's width columns: the header for row 1, record row -
// 2 for rows 2 to tableRows, and nothing beyond; held_ ends up listing the non-empty columns in
// ascending order.
void SheetWriter::desiredRow(Context& c, size_t row) {
  // Only the entries the last row set need clearing.
  if (desired_.size() == c.width) {
    for (const size_t i : held_) desired_[i] = Desired{};
  } else {
    // A new width needs a full reset, since held_ only names the entries the last row set.
    desired_.assign(c.width, Desired{});
  }
  held_.clear();
  texts_.resize(c.width);
  if (row == 1) {
    for (size_t i = 0; i < c.headerWidth; ++i) desireText(i, c.table.header[i]);
    return;
  }
  if (row > c.tableRows) return;
  if (c.table.cells) {
    c.table.cells(row - 2, [&](size_t i, const Value& v) {
      // Columns outside the header are not part of the table's content and are dropped.
      if (i < c.headerWidth) desire(i, v);
    });
    // The callback may give columns in any order, while desiredFingerprint and emitNewRow walk
    // held_ in column order.
    if (!std::is_sorted(held_.begin(), held_.end())) std::sort(held_.begin(), held_.end());
    return;
  }
  // The record is fetched over the whole header even though only the first headerWidth columns are
  // read.
  record_.assign(c.table.header.size(), nullptr);
  c.table.record(row - 2, std::span<const Value*>(record_));
  for (size_t i = 0; i < c.headerWidth; ++i) {
    if (record_[i] != nullptr) desire(i, *record_[i]);
  }
}

// Hashes the desired row as RowFingerprint hashes the reader's displayed texts, so a row that
// already shows these values gets the same value: with held_ {0, 3}, column 0 is added, two
// columns skipped, then column 3 added.
uint64_t SheetWriter::desiredFingerprint(size_t width) {
  RowFingerprint f(width);
  size_t next = 0;
  for (const size_t i : held_) {
    f.skip(i - next);
    next = i + 1;
    const Desired& d = desired_[i];
    switch (d.kind) {
      case DesiredKind::Empty:
        f.add({});
        break;
      case DesiredKind::Text:
        f.add(d.text);
        break;
      case DesiredKind::Integer: {
        char buf[32];
        // Integers are hashed in their plain decimal text.
        const auto r = std::to_chars(buf, buf + sizeof buf, d.integer);
        f.add(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
        break;
      }
      case DesiredKind::Float:
        number_.clear();
        // Floats are hashed in the general text the reader shows for a number.
        appendGeneralNumber(number_, d.number);
        f.add(number_);
        break;
    }
  }
  // Skipped columns add nothing to the hash; it depends on the width only through the seed.
  f.skip(desired_.size() - next);
  return f.value();
}

// Whether the displayed text shown already stands for the desired content. Texts must be equal; a
// number matches a shown text that parses as a number of the same value, or one showing alike to
// 15 significant digits, so a stored 0.30000000000000004 matches a shown "0.3", while a shown date
// text does not.
bool SheetWriter::matches(const Desired& d, std::string_view shown) {
  switch (d.kind) {
    case DesiredKind::Empty:
      return shown.empty();
    case DesiredKind::Text:
      return shown == d.text;
    case DesiredKind::Integer:
    case DesiredKind::Float: {
      if (shown.empty()) return false;
      const Value v = inferValue(shown);
      if (v.isInteger()) {
        if (d.kind == DesiredKind::Integer) return v.asInteger() == d.integer;
        return numericallyEqual(static_cast<double>(v.asInteger()), d.number);
      }
      if (v.isFloat() && std::isfinite(v.asFloat())) {
        const double want =
            d.kind == DesiredKind::Integer ? static_cast<double>(d.integer) : d.number;
        return numericallyEqual(v.asFloat(), want);
      }
      return false;
    }
  }
  return false;
}

void SheetWriter::appendNewCell(Context& c, uint32_t column, size_t row, std::string_view style,
                                const Desired& d) {
  // An empty cell is written only to keep a style, as `<c r="B3" s="4"/>`.
  if (d.kind == DesiredKind::Empty && style.empty()) return;
  os::LargeBuffer& out = c.out;
  cellXml_.assign("<" + c.prefix + "c r=\"");
  appendColumnLetters(cellXml_, column);
  cellXml_.append(std::to_string(row));
  cellXml_.push_back('"');
  if (!style.empty()) {
    cellXml_.append(" s=\"");
    cellXml_.append(style);
    cellXml_.push_back('"');
  }
  char buf[64];
  switch (d.kind) {
    case DesiredKind::Empty:
      cellXml_.append("/>");
      break;
    case DesiredKind::Text:
      cellXml_.append(" t=\"s\">" + c.valueOpen);
      // Text goes into the shared strings, and the cell holds the index that use returns.
      cellXml_.append(std::to_string(c.strings.use(d.text)));
      cellXml_.append(c.valueClose);
      break;
    case DesiredKind::Integer: {
      const auto r = std::to_chars(buf, buf + sizeof buf, d.integer);
      cellXml_.append(">" + c.valueOpen);
      cellXml_.append(buf, static_cast<size_t>(r.ptr - buf));
      cellXml_.append(c.valueClose);
      break;
    }
    case DesiredKind::Float: {
      // The shortest digits that read back as the same value.
      const auto r = std::to_chars(buf, buf + sizeof buf, d.number);
      cellXml_.append(">" + c.valueOpen);
      cellXml_.append(buf, static_cast<size_t>(r.ptr - buf));
      cellXml_.append(c.valueClose);
      break;
    }
  }
  out.append(cellXml_);
  // Each written cell widens the row's and the sheet's bounds and is counted.
  c.note(column, row);
  ++c.outcome.cellsWritten;
}

void SheetWriter::appendKeptCell(Context& c, std::string_view xml, const CellInfo& cell,
                                 size_t row) {
  c.note(cell.column, row);
  const auto broken = c.brokenShared.find(cell.sharedIndex);
  const bool orphan = cell.sharedFormula && !cell.sharedMaster && broken != c.brokenShared.end() &&
                      row <= broken->second;
  if (!orphan) {
    c.out.append(xml.substr(cell.begin, cell.end - cell.begin));
    return;
  }
  // The shared formula's text went with its first cell: keep this cell's stored value only.
  c.outcome.formulaRemoved = true;
  cellXml_.assign("<" + c.prefix + "c r=\"");
  appendColumnLetters(cellXml_, cell.column);
  cellXml_.append(std::to_string(row));
  cellXml_.push_back('"');
  if (cell.style != 0) cellXml_.append(" s=\"" + std::to_string(cell.style) + "\"");
  std::string value;
  // A value already decoded is escaped again so that it goes back as XML text.
  if (cell.valueDecoded) {
    appendEscapedText(value, cell.value);
  } else {
    value.assign(cell.value);
  }
  if (!cell.hasValue) {
    cellXml_.append("/>");
  } else if (cell.type == CellType::FormulaString) {
    std::string decoded;
    if (cell.valueDecoded) {
      decoded.assign(cell.value);
    } else if (!appendStringText(decoded, cell.value, false)) {
      decoded.clear();
    }
    cellXml_.append(" t=\"s\">" + c.valueOpen +
                    std::to_string(c.strings.use(cutToCellLimit(decoded))) + c.valueClose);
  } else {
    // Boolean and error values keep their type; other values are written as stored.
    if (cell.type == CellType::Boolean) cellXml_.append(" t=\"b\"");
    if (cell.type == CellType::Error) cellXml_.append(" t=\"e\"");
    cellXml_.append(">" + c.valueOpen + value + c.valueClose);
  }
  c.out.append(cellXml_);
}

void SheetWriter::emitNewRow(Context& c, size_t row) {
  // A row with no non-empty column is not written at all.
  desiredRow(c, row);
  if (held_.empty()) return;
  // A new row has no row style, so its cells take column styles.
  c.rowStyle.clear();
  c.rowMinColumn = c.rowMaxColumn = 0;
  const size_t begin = c.out.size();
  if (row == 1) c.rowOneRewritten = true;
  c.out.append("<" + c.prefix + "row r=\"" + std::to_string(row) + "\">");
  for (const size_t i : held_) {
    const auto column = static_cast<uint32_t>(i + 1);
    appendNewCell(c, column, row, c.styleOfNewCell(column), desired_[i]);
  }
  c.out.append("</" + c.prefix + "row>");
  ++c.outcome.rowsRewritten;
  // The produced layout gets the row's place in out and the fingerprint the next write compares
  // against.
  c.produced->rows.push_back({static_cast<uint32_t>(row), c.rowMinColumn, c.rowMaxColumn, begin,
                              c.out.size(), desiredFingerprint(c.width)});
}

Status SheetWriter::emitExistingRow(Context& c, XmlScanner& x, std::string_view xml, size_t row,
                                    size_t begin) {
  c.rowMinColumn = c.rowMaxColumn = 0;
  const size_t outBegin = c.out.size();
  // spans is left out of a rebuilt row, whose cells may no longer lie in the old span.
  const std::string rowAttributes = withoutAttribute(x.rawAttributes(), "spans");
  std::string rowStyle = {};
  bool customFormat = false;
  x.forEachAttribute([&](std::string_view name, std::string_view value) {
    if (name == "s") rowStyle.assign(value);
    if (name == "customFormat") customFormat = value == "1" || value == "true";
  });
  if (auto s = reader_.readRow(x, c.read, row, &cells_); !s) return s;
  const size_t shownWidth = reader_.width();
  // Row 1 is the first row read, so the wider width it shows applies to every later row.
  if (row == 1) c.width = std::max(c.width, std::min<size_t>(shownWidth, kMaxColumns));
  desiredRow(c, row);

  bool unchanged = true;
  shows_.assign(c.width, 0);
  for (size_t i = 0; i < c.width; ++i) {
    const std::string_view shown = i < shownWidth ? reader_.text(i) : std::string_view();
    shows_[i] = matches(desired_[i], shown);
    unchanged = unchanged && shows_[i];
  }
  for (const CellInfo& cell : cells_) {
    if (!unchanged) break;
    const auto broken = c.brokenShared.find(cell.sharedIndex);
    // Such a cell's formula is gone, so the row must be rebuilt even though it shows the right
    // texts.
    if (cell.sharedFormula && !cell.sharedMaster && broken != c.brokenShared.end() &&
        row <= broken->second)
      unchanged = false;
  }
  // The fingerprint of the desired row, which a rebuilt row shows as well as a copied one.
  const uint64_t fingerprint = desiredFingerprint(c.width);
  if (unchanged) {
    c.out.append(xml.substr(begin, x.position() - begin));
    for (const CellInfo& cell : cells_) c.note(cell.column, row);
    // A copied row 1 keeps its shown width for the next write's comparison.
    if (row == 1) c.produced->headerShownWidth = shownWidth;
    c.produced->rows.push_back({static_cast<uint32_t>(row), c.rowMinColumn, c.rowMaxColumn,
                                outBegin, c.out.size(), fingerprint});
    return {};
  }

  ++c.outcome.rowsRewritten;
  if (row == 1) c.rowOneRewritten = true;
  c.rowStyle = customFormat ? rowStyle : std::string();
  // Stable, so cells repeating a column keep document order and the last of them is the one kept
  // below.
  std::stable_sort(cells_.begin(), cells_.end(),
                   [](const CellInfo& a, const CellInfo& b) { return a.column < b.column; });
  c.out.append("<" + c.prefix + "row");
  c.out.append(rowAttributes);
  c.out.append(">");
  // A replaced shared-string cell gives back its use of the string, when its index is a number
  // within the table.
  auto dropStringUse = [&](const CellInfo& cell) {
    size_t index = 0;
    if (cell.type == CellType::SharedString && cell.hasValue && parseNumber(cell.value, index) &&
        index < c.strings.size())
      c.strings.dropUse(static_cast<uint32_t>(index));
  };
  size_t k = 0;
  for (uint32_t column = 1; column <= c.width; ++column) {
    const CellInfo* existing = nullptr;
    // Moves through every cell at or before this column; of several cells for the same column, all
    // but the last drop their string use.
    while (k < cells_.size() && cells_[k].column <= column) {
      if (existing != nullptr) dropStringUse(*existing);  // a repeated cell: the last one counts
      existing = &cells_[k++];
    }
    // Only a cell of exactly this column is taken as its existing cell.
    if (existing != nullptr && existing->column != column) existing = nullptr;
    const Desired& d = desired_[column - 1];
    // A cell that already shows the desired text is kept, unless it is a cell of a broken shared
    // formula.
    if (existing != nullptr && shows_[column - 1]) {
      appendKeptCell(c, xml, *existing, row);
      continue;
    }
    if (existing == nullptr && d.kind == DesiredKind::Empty) continue;
    std::string style;
    // A replaced cell keeps its style; losing a formula is reported, and losing a shared formula's
    // first cell records the last row of its range so that later cells of the formula are
    // rewritten.
    if (existing != nullptr) {
      if (existing->style != 0) style = std::to_string(existing->style);
      dropStringUse(*existing);
      if (existing->hasFormula) {
        c.outcome.formulaRemoved = true;
        if (existing->sharedMaster) c.brokenShared[existing->sharedIndex] = existing->sharedLastRow;
      }
    } else {
      style = c.styleOfNewCell(column);
    }
    appendNewCell(c, column, row, style, d);
  }
  // Cells past the compared width are kept as they are.
  for (; k < cells_.size(); ++k) appendKeptCell(c, xml, cells_[k], row);
  c.out.append("</" + c.prefix + "row>");
  c.produced->rows.push_back({static_cast<uint32_t>(row), c.rowMinColumn, c.rowMaxColumn, outBegin,
                              c.out.size(), fingerprint});
  return {};
}

Status SheetWriter::emitCachedRow(Context& c, const SheetLayout::Row& cached) {
  // Rebuilds a row from the cached layout: its bytes are copied unread when the fingerprints agree
  // and no shared formula has been broken, and otherwise it is read from rowXml, which begins at
  // its start tag, so its begin is 0.
  const size_t row = cached.number;
  desiredRow(c, row);
  const uint64_t fingerprint = desiredFingerprint(c.width);
  // A row whose table cells already show these values is copied; so is every row until a
  // shared formula lost its first cell, after which rows are read for its other cells.
  if (fingerprint == cached.fingerprint && c.brokenShared.empty()) {
    const size_t begin = c.out.size();
    c.out.append(c.xml.substr(cached.begin, cached.end - cached.begin));
    if (cached.minColumn != 0) {
      c.note(cached.minColumn, row);
      c.note(cached.maxColumn, row);
    }
    c.produced->rows.push_back(
        {cached.number, cached.minColumn, cached.maxColumn, begin, c.out.size(), fingerprint});
    return {};
  }
  const std::string_view rowXml = c.xml.substr(cached.begin, cached.end - cached.begin);
  XmlScanner x(rowXml);
  if (x.next() != Token::Start) return fail(x.error());
  return emitExistingRow(c, x, rowXml, row, 0);
}

// Calls compare with a context in which desired rows of the table are made and compared, and
// nothing is written.
template <class Compare>
bool SheetWriter::comparing(const TableContent& table, size_t width, Compare&& compare) {
  // These fill the Context's references only; comparing calls use desiredRow and
  // desiredFingerprint, which write nothing to them.
  SharedStrings none;
  const CellFormats general;
  os::LargeBuffer nowhere;
  SheetWriteOutcome outcome;
  Context c{{}, table, none, SheetContext{none, general, false, nullptr}, nowhere, outcome};
  c.measureTable();
  c.width = width;
  return compare(c);
}

bool SheetWriter::wouldChange(const TableContent& table, const SheetLayout& layout) {
  // A different width changes every fingerprint, so the rows need no comparison.
  const size_t width = comparedWidth(table, layout.headerShownWidth);
  if (width != layout.width) return true;
  return comparing(table, width, [&](Context& c) {
    // Each row of the layout must hash like the desired row, and every table row in a gap between
    // layout rows, or after the last, must be empty: with layout rows 1, 2 and 5 and a table of 6
    // rows, rows 3, 4 and 6 must be empty.
    size_t next = 1;  // the first table row not yet compared
    const auto emptyRow = [&](size_t row) {
      desiredRow(c, row);
      return held_.empty();
    };
    for (const SheetLayout::Row& row : layout.rows) {
      for (; next < row.number && next <= c.tableRows; ++next) {
        if (!emptyRow(next)) return true;
      }
      desiredRow(c, row.number);
      if (desiredFingerprint(c.width) != row.fingerprint) return true;
      // max keeps next from going back when a layout row lies before rows already compared.
      next = std::max<size_t>(next, row.number + 1);
    }
    for (; next <= c.tableRows; ++next) {
      if (!emptyRow(next)) return true;
    }
    return false;
  });
}

// Where the head of a worksheet part, before its rows, keeps what the writer changes.
struct SheetWriter::Head {
  // The span of the old <dimension> in xml and the start of <sheetData>.
  bool haveDimension = false;
  size_t dimensionBegin = 0, dimensionEnd = 0;
  size_t sheetDataBegin = 0;
  size_t dimensionAt = 0;  // where out holds the <dimension> to fill in at the end
};

// Reads the head up to <sheetData>: the <dimension> element and the column styles.
Status SheetWriter::readHead(Context& c, XmlScanner& x, Head& head) {
  for (;;) {
    const Token t = x.next();
    if (t == Token::Error) return fail(x.error());
    if (t == Token::Done) return fail("the worksheet has no sheetData");
    // Only children of the root matter; everything else in the head is copied unread.
    if (t != Token::Start || x.depth() != 2) continue;
    if (x.name() == "sheetData") break;
    if (x.name() == "dimension") {
      head.haveDimension = true;
      head.dimensionBegin = x.tokenBegin();
      if (!x.skipElement()) return fail(x.error());
      head.dimensionEnd = x.position();
    } else if (x.name() == "cols") {
      if (auto s = readColumnStyles(c, x); !s) return s;
    } else if (!x.skipElement()) {
      return fail(x.error());
    }
  }
  // x is left on the <sheetData> start tag, where the rows begin.
  head.sheetDataBegin = x.tokenBegin();
  return {};
}

Status SheetWriter::readColumnStyles(Context& c, XmlScanner& x) {
  for (;;) {
    const Token u = x.next();
    if (u == Token::Error) return fail(x.error());
    // The end of <cols> takes the depth below 2 and ends the walk.
    if (u == Token::End && x.depth() < 2) return {};
    if (u != Token::Start || x.name() != "col") continue;
    size_t first = 0, last = 0;
    std::string style;
    x.forEachAttribute([&](std::string_view name, std::string_view value) {
      if (name == "min") parseNumber(value, first);
      if (name == "max") parseNumber(value, last);
      // A style of "0" is the default and is not recorded.
      if (name == "style" && value != "0") style.assign(value);
    });
    // A range with no min, or with max before min, is dropped; max is held to kMaxColumns.
    if (!style.empty() && first >= 1 && last >= first && first <= kMaxColumns)
      c.columnStyles.push_back({static_cast<uint32_t>(first),
                                static_cast<uint32_t>(std::min<size_t>(last, kMaxColumns)), style});
  }
}

// Copies the head into out, with room for the <dimension> written at the end.
void SheetWriter::writeHead(Context& c, Head& head) {
  const std::string_view xml = c.xml;
  if (head.haveDimension) {
    c.out.append(xml.substr(0, head.dimensionBegin));
    // writeDimension fills this placeholder in place once all cells are written, which the equal
    // lengths make possible.
    head.dimensionAt = c.out.size();
    c.out.append(kDimensionOpen);
    c.out.append(std::string(kDimensionRefWidth, ' '));
    c.out.append("\"/>");
    c.out.append(xml.substr(head.dimensionEnd, head.sheetDataBegin - head.dimensionEnd));
  } else {
    c.out.append(xml.substr(0, head.sheetDataBegin));
  }
}

// Copies the rows of xml[begin, end) by their layout: rows that hold their values are copied
// unread, the others written again, and table rows missing before a row are written before it.
Status SheetWriter::copyRowsByLayout(Context& c, std::span<const SheetLayout::Row> rows,
                                     size_t begin, size_t end, size_t& nextNew) {
  // Each row must lie within the range and after the one before it, or the layout does not fit
  // this part; the bytes between rows are copied as they are.
  const std::string_view xml = c.xml;
  size_t gap = begin;
  for (const SheetLayout::Row& row : rows) {
    if (row.begin < gap || row.end > end || row.begin > row.end) return fail("stale sheet layout");
    c.out.append(xml.substr(gap, row.begin - gap));
    while (nextNew < row.number && nextNew <= c.tableRows) emitNewRow(c, nextNew++);
    if (auto s = emitCachedRow(c, row); !s) return s;
    nextNew = std::max<size_t>(nextNew, row.number + 1);
    gap = row.end;
  }
  c.out.append(xml.substr(gap, end - gap));
  return {};
}

// Writes the rows by the layout of the old part. tail gets where the part goes on after
// </sheetData>.
Status SheetWriter::writeRowsByLayout(Context& c, const SheetLayout& cached, size_t& nextNew,
                                      size_t& tail) {
  const std::string_view xml = c.xml;
  // The width row 1 shows widens the comparison, as reading row 1 would in emitExistingRow.
  c.width = std::max(c.width, std::min<size_t>(cached.headerShownWidth, kMaxColumns));
  c.produced->headerShownWidth = cached.headerShownWidth;
  const std::span<const SheetLayout::Row> rows(cached.rows.begin(), cached.rows.end());
  if (auto s = copyRowsByLayout(c, rows, cached.rowsBegin, cached.rowsEnd, nextNew); !s) return s;
  // Step over </sheetData> in the old part.
  if (xml.substr(cached.rowsEnd, 2) != "</") return fail("stale sheet layout");
  tail = xml.find('>', cached.rowsEnd);
  if (tail == std::string_view::npos) return fail("stale sheet layout");
  ++tail;
  return {};
}

// Writes the rows reading every row of the old part, and checks that the rest of the part is
// well formed. tail gets where the part goes on after </sheetData>.
Status SheetWriter::writeRowsByReading(Context& c, XmlScanner& x, size_t& nextNew, size_t& tail) {
  const std::string_view xml = c.xml;
  // Row numbers must rise; a row without r takes the next number, so rows r="1" and then one
  // without r count as 1 and 2.
  size_t lastRow = 0;
  for (;;) {
    const Token t = x.next();
    if (t == Token::Error) return fail(x.error());
    if (t == Token::End) break;  // </sheetData>
    if (t == Token::Text) {
      // Text between rows, such as blanks, is copied.
      c.out.append(x.text());
      continue;
    }
    if (t != Token::Start) continue;
    const size_t begin = x.tokenBegin();
    // Any element among the rows that is not a row is copied whole.
    if (x.name() != "row") {
      if (!x.skipElement()) return fail(x.error());
      c.out.append(xml.substr(begin, x.position() - begin));
      continue;
    }
    size_t row = lastRow + 1;
    if (!readRowNumber(x, row) || row == 0 || row > kMaxRows || row <= lastRow)
      return fail("malformed or misplaced row number at offset " + std::to_string(begin));
    lastRow = row;
    while (nextNew < row && nextNew <= c.tableRows) emitNewRow(c, nextNew++);
    if (auto s = emitExistingRow(c, x, xml, row, begin); !s) return s;
    nextNew = std::max(nextNew, row + 1);
  }
  // The rest of the part is copied from tail; it is only scanned here for errors.
  tail = x.position();
  for (;;) {
    const Token t = x.next();
    if (t == Token::Error) return fail(x.error());
    if (t == Token::Done) return {};
  }
}

// Row 1 changed: what it shows now decides the width of the next write.
Status SheetWriter::measureRewrittenHeader(Context& c) {
  // Rows are produced in rising order and row 1 was written, so it is the first produced row.
  const SheetLayout::Row& first = c.produced->rows[0];
  const std::string_view rowXml = c.out.view().substr(first.begin, first.end - first.begin);
  XmlScanner r(rowXml);
  r.next();
  // Reads row 1 from out with the updated shared strings, without counting any string use.
  const SheetContext plain{c.strings, c.read.formats, c.read.date1904, nullptr};
  if (auto s = reader_.readRow(r, plain, 1, nullptr); !s) return s;
  c.produced->headerShownWidth = reader_.width();
  return {};
}

// Fills in the <dimension> with the range of the cells written.
void SheetWriter::writeDimension(Context& c, const Head& head) {
  const std::string element = c.bounds.dimensionElement();
  // The element has the placeholder's length, so it overwrites exactly the bytes writeHead
  // reserved.
  std::copy(element.begin(), element.end(), c.out.data() + head.dimensionAt);
}

Status SheetWriter::write(std::string_view xml, const TableContent& table, SharedStrings& strings,
                          const CellFormats& formats, bool date1904, bool countOld,
                          const SheetLayout* cached, os::LargeBuffer& out,
                          SheetWriteOutcome& outcome, SheetLayout& produced) {
  outcome = SheetWriteOutcome{};
  produced = SheetLayout{};
  // With countOld, every shared string use of the old part is counted while its rows are read.
  Context c{xml,     table,
            strings, SheetContext{strings, formats, date1904, countOld ? &strings.uses() : nullptr},
            out,     outcome};
  c.produced = &produced;
  c.measureTable();
  c.width = c.headerWidth;

  XmlScanner x(xml);
  Head head;
  if (auto s = readHead(c, x, head); !s) return s;
  c.takePrefixOf(x);
  outcome.oldRowsBegin = x.position();
  out.clear();
  // Room for the old part, an eighth more, and a little over.
  out.reserve(xml.size() + (xml.size() >> 3) + 4096);
  writeHead(c, head);

  size_t nextNew = 1;  // the first table row not yet written
  size_t tail = 0;     // where the part goes on after </sheetData>
  // The cache is used only when it was made from a part whose rows begin where these do and end
  // within it; countOld needs every cell read, so it rules the cache out.
  const bool useCache = cached != nullptr && !countOld && !x.selfClosing() &&
                        cached->rowsBegin == x.position() && cached->rowsEnd >= cached->rowsBegin &&
                        cached->rowsEnd <= xml.size();
  // A self-closing <sheetData/> is opened, so that new rows can go inside it.
  if (x.selfClosing()) {
    out.append("<" + c.prefix + "sheetData>");
    produced.rowsBegin = out.size();
    x.next();  // its end
    tail = x.position();
  } else {
    out.append(xml.substr(head.sheetDataBegin, x.position() - head.sheetDataBegin));
    produced.rowsBegin = out.size();
    if (auto s = useCache ? writeRowsByLayout(c, *cached, nextNew, tail)
                          : writeRowsByReading(c, x, nextNew, tail);
        !s)
      return s;
  }
  while (nextNew <= c.tableRows) emitNewRow(c, nextNew++);
  // The produced layout's rows end where the </sheetData> end tag is written.
  produced.rowsEnd = out.size();
  out.append("</" + c.prefix + "sheetData>");
  out.append(xml.substr(tail));
  produced.width = c.width;
  // A rewritten row 1 sets the shown width that the next write compares with.
  if (c.rowOneRewritten) {
    if (auto s = measureRewrittenHeader(c); !s) return s;
  }
  if (head.haveDimension) {
    writeDimension(c, head);
    outcome.dimensionAt = head.dimensionAt;
  }
  return {};
}

bool SheetWriter::keepsHeader(const TableContent& table, const SheetLayout::Row& first,
                              size_t width, size_t headerShownWidth) {
  // Row 1 is kept only when it is the first row, the width agrees and the desired header hashes
  // like it.
  if (first.number != 1 || comparedWidth(table, headerShownWidth) != width) return false;
  return comparing(table, width, [&](Context& c) {
    desiredRow(c, 1);
    return desiredFingerprint(width) == first.fingerprint;
  });
}

Status SheetWriter::writeRun(std::string_view head, const RowRun& run, const TableContent& table,
                             SharedStrings& strings, const CellFormats& formats, bool date1904,
                             size_t width, BrokenFormulas& broken, os::LargeBuffer& out,
                             SheetWriteOutcome& outcome, std::vector<SheetLayout::Row>& produced) {
  outcome = SheetWriteOutcome{};
  SheetLayout layout;
  Context c{run.xml, table,  strings, SheetContext{strings, formats, date1904, nullptr},
            out,     outcome};
  c.produced = &layout;
  c.measureTable();
  c.width = width;
  c.brokenShared = broken;
  // The head gives the namespace prefix and the column styles of new cells.
  XmlScanner x(head);
  Head unused;
  if (auto s = readHead(c, x, unused); !s) return s;
  c.takePrefixOf(x);
  out.clear();
  out.reserve(run.xml.size() + (run.xml.size() >> 3) + 4096);
  // New table rows are numbered after the rows before this run; only the last run writes the table
  // rows left after its last row.
  size_t nextNew = run.rowsBefore + 1;
  if (auto s = copyRowsByLayout(c, run.rows, 0, run.xml.size(), nextNew); !s) return s;
  if (run.last) {
    while (nextNew <= c.tableRows) emitNewRow(c, nextNew++);
  }
  // Row 1 decides the width of every run, so a run that changes it fails.
  if (c.rowOneRewritten) return fail("the header row changed");
  broken = c.brokenShared;
  produced.assign(layout.rows.begin(), layout.rows.end());
  return {};
}

}  // namespace gridmill::xlsx
