// Writing a table into a worksheet part: the new part is the old one with the table's cells
// replaced where their displayed value differs from the value to store, and everything else
// (other cells, row and sheet properties, formulas and styles of unchanged cells) as it was.
// Thread-safety: a writer is used by one thread at a time; it reuses its buffers.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/value.h"
#include "os/large_buffer.h"
#include "xlsx/cell_formats.h"
#include "xlsx/shared_strings.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/workbook.h"

namespace gridmill::xlsx {

// The longest text a cell holds, in UTF-16 code units.
inline constexpr size_t kMaxCellTextUnits = 32767;

// The longest prefix of text, on a whole character, that fits in kMaxCellTextUnits.
std::string_view cutToCellLimit(std::string_view text);

// The minimal worksheet part of a new, empty sheet.
std::string emptyWorksheet();

struct SheetWriteOutcome {
  bool formulaRemoved = false;  // a cell lost its formula: the calculation chain may be stale
  size_t rowsRewritten = 0;
  size_t cellsWritten = 0;
  size_t oldRowsBegin = 0;        // where the rows began in the old part
  size_t dimensionAt = SIZE_MAX;  // where the new part holds its <dimension>, if it has one
};

// The range of a sheet's cells, which its <dimension> names.
struct SheetBounds {
  uint32_t minRow = UINT32_MAX, maxRow = 0, minColumn = UINT32_MAX, maxColumn = 0;

  void note(uint32_t column, uint32_t row);
  // The cells of a row as its layout gives them.
  void add(const SheetLayout::Row& row);
  void add(const SheetBounds& other);
  // The <dimension> element naming the range ("A1" for no cells), padded with blanks to one
  // width for every range, so that it can be filled in where the head reserved its place.
  std::string dimensionElement() const;
};

// One run of consecutive rows of a worksheet part, to be written on its own: its XML from its
// first row's start up to the next run's first row (what lies between its rows included), the
// layout of its rows (offsets within xml), the number of the last row before it (0 for the
// first run), and whether it is the last run, after which new table rows are added.
struct RowRun {
  std::string_view xml;
  std::span<const SheetLayout::Row> rows;
  size_t rowsBefore = 0;
  bool last = false;
};

// The shared formulas whose first cell lost its formula, by index, with the last row of their
// range: their other cells must be written again.
using BrokenFormulas = std::map<uint32_t, uint32_t>;

class SheetWriter {
 public:
  // The value a table cell should show.
  struct Desired {
    enum class Kind { Empty, Text, Integer, Float } kind = Kind::Empty;
    std::string_view text;
    int64_t integer = 0;
    double number = 0;
  };

  // Writes into out the worksheet part oldXml with the table stored in it. The shared strings
  // get the new texts and lose the cells replaced; when countOld is set, every string cell of
  // oldXml is counted first (the sheet's uses were not yet known). cached, when given, is the
  // layout of oldXml: rows whose fingerprint shows that they already hold their values are
  // copied without being read. produced receives the layout of out.
  Status write(std::string_view oldXml, const TableContent& table, SharedStrings& strings,
               const CellFormats& formats, bool date1904, bool countOld, const SheetLayout* cached,
               os::LargeBuffer& out, SheetWriteOutcome& outcome, SheetLayout& produced);

  // Whether storing the table would change the part whose layout is given: false when every
  // row's fingerprint shows it already holds its values, so the part need not even be read.
  bool wouldChange(const TableContent& table, const SheetLayout& layout);

  // Whether the table's header is the one row 1 (whose layout is first) holds, over the same
  // columns: then its rows can be written run by run.
  bool keepsHeader(const TableContent& table, const SheetLayout::Row& first, size_t width,
                   size_t headerShownWidth);
  // Writes into out one run of a part with the table stored in its rows, exactly as write()
  // writes them; head is the part's XML up to its rows (for the namespace prefix and the
  // column styles), width the columns of the part's layout. broken is carried from run to run
  // in row order: once it names a formula, later rows must all be written again. produced
  // receives the layout of out. Fails when row 1 would change.
  Status writeRun(std::string_view head, const RowRun& run, const TableContent& table,
                  SharedStrings& strings, const CellFormats& formats, bool date1904, size_t width,
                  BrokenFormulas& broken, os::LargeBuffer& out, SheetWriteOutcome& outcome,
                  std::vector<SheetLayout::Row>& produced);

 private:
  struct Context;
  template <class Compare>
  bool comparing(const TableContent& table, size_t width, Compare&& compare);
  void desiredRow(Context& c, size_t row);
  void desire(size_t i, const Value& v);
  void desireText(size_t i, std::string_view text);
  uint64_t desiredFingerprint(size_t width);
  bool matches(const Desired& d, std::string_view shown);
  void appendNewCell(Context& c, uint32_t column, size_t row, std::string_view style,
                     const Desired& d);
  void appendKeptCell(Context& c, std::string_view xml, const CellInfo& cell, size_t row);
  void emitNewRow(Context& c, size_t row);
  Status emitExistingRow(Context& c, XmlScanner& x, std::string_view xml, size_t row, size_t begin);
  Status emitCachedRow(Context& c, const SheetLayout::Row& cached);
  struct Head;
  Status readHead(Context& c, XmlScanner& x, Head& head);
  Status readColumnStyles(Context& c, XmlScanner& x);
  void writeHead(Context& c, Head& head);
  Status copyRowsByLayout(Context& c, std::span<const SheetLayout::Row> rows, size_t begin,
                          size_t end, size_t& nextNew);
  Status writeRowsByLayout(Context& c, const SheetLayout& cached, size_t& nextNew, size_t& tail);
  Status writeRowsByReading(Context& c, XmlScanner& x, size_t& nextNew, size_t& tail);
  Status measureRewrittenHeader(Context& c);
  void writeDimension(Context& c, const Head& head);

  SheetReader reader_;
  std::vector<CellInfo> cells_;
  std::vector<const Value*> record_;
  std::vector<Desired> desired_;
  // The columns whose desired_ entry is not empty, ascending: a row of a wide sheet is then
  // handled in the time of its cells.
  std::vector<size_t> held_;
  // Per table column of the row being written: whether the cell already shows its value. Settled
  // before any cell is written, since a new text can move the shared strings the shown texts of
  // the reader point into.
  std::vector<char> shows_;
  std::vector<std::string> texts_;  // texts made for this row's desired values
  std::string cellXml_;
  std::string number_;
};

}  // namespace gridmill::xlsx
