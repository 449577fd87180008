// Reading a worksheet part into rows of displayed cell texts, streamed to a visitor: the rules by
// which rows and cells appear (empty rows before the last row with content, no cells after a
// row's last non-empty one) and by which each cell's stored value becomes its displayed text.
// Thread-safety: a reader is used by one thread at a time; it reuses its buffers across sheets.
// Reading in stretches starts a thread, with a reader of its own, for each stretch after the
// first.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/large_buffer.h"
#include "xlsx/cell_formats.h"
#include "xlsx/shared_strings.h"
#include "xlsx/workbook.h"
#include "xlsx/xml_scanner.h"

namespace gridmill::xlsx {

enum class CellType { Number, SharedString, InlineString, FormulaString, Boolean, Error, Other };

// What a <c> element holds, before its displayed text is made.
struct CellInfo {
  uint32_t column = 0;
  uint32_t row = 0;  // the row its reference names, 0 when it has none
  size_t begin = 0;  // the element's place in the document
  size_t end = 0;
  size_t style = 0;
  CellType type = CellType::Number;
  bool styleOk = true;
  bool hasValue = false;
  std::string_view value;  // <v>, raw unless valueDecoded
  bool valueDecoded = false;
  bool hasInline = false;
  size_t inlineStart = 0;  // where the inline string's text begins in the reader's arena
  bool hasFormula = false;
  bool sharedFormula = false;  // <f t="shared" si="N">
  bool sharedMaster = false;   // the shared formula's first cell, which holds its text
  uint32_t sharedIndex = 0;
  uint32_t sharedLastRow = 0;  // the master's last row of its range
};

// The context of a sheet's cells: the workbook's shared strings and formats.
struct SheetContext {
  const SharedStrings& strings;
  const CellFormats& formats;
  bool date1904 = false;
  // When set, every shared string reference of the sheet is counted here.
  std::vector<uint32_t>* stringUses = nullptr;
};

// A hash of the texts a row shows in the first columns of a table, by which the writer knows a
// row it need not read again: the displayed texts when a sheet is read, the texts of the values
// stored when it is written (which read back as the same texts).
class RowFingerprint {
 public:
  explicit RowFingerprint(size_t width) : hash_(mixed(0x9E3779B97F4A7C15ull ^ width)) {}
  // Adds the text of the next column. An empty text only moves on to the column after it, so
  // that a row of a wide sheet costs the cells that show something.
  void add(std::string_view text) {
    if (!text.empty()) addAt(column_, text);
    ++column_;
  }
  // Adds the empty text of the next n columns.
  void skip(size_t n) { column_ += n; }
  uint64_t value() const { return hash_; }

 private:
  void addAt(uint64_t column, std::string_view text) {
    // The column, then eight bytes at a time, then the rest and the length, each step through
    // a full mix.
    hash_ = mixed(hash_ ^ column);
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      hash_ = mixed(hash_ ^ word);
    }
    uint64_t tail = 0;
    if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
    hash_ = mixed(hash_ ^ tail ^ (static_cast<uint64_t>(text.size()) << 56));
  }
  static uint64_t mixed(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
  }
  uint64_t hash_;
  uint64_t column_ = 0;
};

// Where the rows of a worksheet part lie, with each row's fingerprint over the first `width`
// columns; valid for the very bytes it was made from.
struct SheetLayout {
  struct Row {
    uint32_t number = 0;
    uint32_t minColumn = 0;  // 0 when the row has no cells
    uint32_t maxColumn = 0;
    size_t begin = 0;
    size_t end = 0;
    uint64_t fingerprint = 0;
  };
  size_t width = 0;             // the columns the fingerprints cover
  size_t headerShownWidth = 0;  // the columns row 1 shows, up to its last non-empty cell
  size_t rowsBegin = 0;         // after the <sheetData> start tag
  size_t rowsEnd = 0;           // at the </sheetData> end tag
  os::LargeArray<Row> rows;
};

// Reads the r attribute of the row start tag x has just given into rowNumber, which is left as
// it is when the attribute is absent; false when it is malformed.
bool readRowNumber(const XmlScanner& x, size_t& rowNumber);

// Gives the rows of a sheet read in one stretch to a visitor.
class VisitedRows final : public RowStretches {
 public:
  explicit VisitedRows(const RowVisitor& visit) : visit_(visit) {}
  void start(size_t) override {}
  void row(size_t, size_t index, std::span<const std::string_view> cells) override {
    visit_(index, cells);
  }

 private:
  const RowVisitor& visit_;
};

// Lets a read give back the memory of the XML behind it, for a document that is read once:
// discard(from, to) may make those bytes unreadable, and refill() gives the whole document again
// when the sheet must be read a second time, in one stretch.
struct ReadOnce {
  std::function<void(size_t from, size_t to)> discard;
  std::function<Result<std::string_view>()> refill;
  // A stretch gives back in pieces of at least this much: a few calls per sheet, each covering
  // several huge pages.
  size_t step = size_t{16} << 20;
};

class SheetReader {
 public:
  // Reads the worksheet XML and calls visit for each row. The error describes the damage.
  Status read(std::string_view xml, const SheetContext& context, const RowVisitor& visit,
              SheetLayout* layout = nullptr);
  // The same, in stretches as the plan allows; the rows, layout, string counts and errors are
  // those of a read in one stretch. With once, the XML behind each stretch is given back as it
  // moves on.
  Status read(std::string_view xml, const SheetContext& context, const StretchPlan& plan,
              RowStretches& rows, SheetLayout* layout = nullptr, const ReadOnce* once = nullptr);

  // The writer's access. Reads the cells of the row whose start tag x has just given, up to and
  // including its end tag; cells, when given, receive every cell element in document order. A
  // cell whose reference names another row than rowNumber is an error.
  Status readRow(XmlScanner& x, const SheetContext& context, size_t rowNumber,
                 std::vector<CellInfo>* cells);
  // After readRow: the number of columns up to the last non-empty cell, the displayed text of a
  // column (counted from 0, less than width()), and whether a cell holds a formula.
  size_t width() const;
  std::string_view text(size_t column) const;
  bool rowHasFormula() const { return rowHasFormula_; }
  uint32_t rowMinColumn() const { return rowMinColumn_; }
  uint32_t rowMaxColumn() const { return rowMaxColumn_; }

 private:
  using Cell = CellInfo;
  // The state of reading one stretch of rows.
  struct Stretch {
    enum class Outcome { Paused, ReachedNext, Finished, Misfit };
    size_t index = 0;
    size_t end = SIZE_MAX;            // where the next stretch begins
    bool pauseAfterFirstRow = false;  // return once a row has been given
    const std::atomic<bool>* abandoned = nullptr;
    SheetLayout* layout = nullptr;
    bool lastRowKnown = true;  // false until a stretch after the first reads its first row
    size_t firstRow = 0;       // the numbers of the first and last row read
    size_t lastRow = 0;
    bool emittedKnown = true;  // false until a stretch after the first gives its first row
    size_t firstGiven = 0;     // the index of the first row given, and the one after the last
    size_t emitted = 0;
    Outcome outcome = Outcome::Finished;
    const ReadOnce* once = nullptr;  // gives back the XML read, when set
    size_t kept = SIZE_MAX;          // the XML from here on is kept; SIZE_MAX before the first row
    bool discarded = false;          // whether any was given back
  };
  Status readStretch(XmlScanner& x, const SheetContext& context, RowStretches& rows,
                     Stretch& stretch);
  Status readInStretches(std::string_view xml, const SheetContext& context, const StretchPlan& plan,
                         RowStretches& rows, SheetLayout* layout, const ReadOnce* once, bool& fits,
                         bool& discarded);
  bool scanPlainCell(std::string_view doc, size_t& pos, Cell& cell);
  Status scanCell(XmlScanner& x, Cell& cell);
  Status placeCell(const Cell& cell, const SheetContext& context);

  struct Slot {
    const char* external;  // a shared string's text, or nullptr for text in arena_
    size_t offset;
    size_t length;
  };
  std::string arena_;
  std::string valueText_;
  std::string generalText_;
  std::vector<Slot> slots_;
  std::vector<std::string_view> views_;
  bool rowHasFormula_ = false;
  uint32_t rowMinColumn_ = 0;
  uint32_t rowMaxColumn_ = 0;
};

}  // namespace gridmill::xlsx
