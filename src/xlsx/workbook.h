// Workbook is a spreadsheet workbook package (.xlsx, .xlsm, .xltx, .xltm) held in memory: its sheet
// list, shared strings, cell formats and the package's raw parts. It reads a sheet's rows as the
// texts the cells display, and writes tables into sheets: only the parts that change are encoded
// again, every other part is copied as it is, and a save replaces the file durably.
// The file is open only inside open(), save() and reopenIfChanged(); between calls the workbook
// holds no system resource but memory.
// Thread-safety: none; one thread at a time (the engine's lock).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/value.h"
#include "os/file_system.h"
#include "xlsx/record_changes.h"

namespace gridmill::xlsx {

struct WorkbookState;
class DeflateFaults;

// Called once per row of a sheet, in order: row 0 is worksheet row 1, rows without content before
// the last row with content come as empty rows, and no row follows the last one that holds a
// non-empty cell or a formula. cells[c] is column c + 1's displayed text, up to the row's last
// non-empty cell. The views are valid only during the call.
using RowVisitor = std::function<void(size_t row, std::span<const std::string_view> cells)>;

// Receives the rows of a sheet read in stretches: consecutive runs of rows, each read by its own
// thread, so that a large sheet is read on several processors at once.
class RowStretches {
 public:
  virtual ~RowStretches() = default;
  // Before any row: the rows come in at most count stretches. Called once more, with 1, when the
  // stretches turn out not to fit the sheet's rows (say a damaged sheet); what was received
  // before is then void, and the sheet is read again from its start.
  virtual void start(size_t count) = 0;
  // A row as RowVisitor gives it, with its index in the sheet. The rows of one stretch come in
  // order from one thread, while other stretches are given at the same time from theirs; every
  // row of a stretch lies before those of the next. Row 0 is given before any other stretch
  // begins; rows without content between two stretches' rows come in the earlier stretch, after
  // its thread is done.
  virtual void row(size_t stretch, size_t index, std::span<const std::string_view> cells) = 0;
};

// How a sheet may be divided: into at most maxStretches stretches of at least minBytes of XML.
struct StretchPlan {
  size_t maxStretches = 1;
  size_t minBytes = size_t{1} << 20;
  // Whether the memory of the inflated XML may be given back while the rows are read, behind
  // each stretch as it moves on: a load reads each sheet once, and a sheet's XML is several
  // times the size of its records. Costs a second inflating when the stretches do not fit.
  bool giveBackRead = false;
  // One stretch per processor the process may run on, up to eight, giving back the XML behind
  // them.
  static StretchPlan perProcessor();
};

// A sheet's rows as displayed texts, with the same shape as the visitor sees them.
using Rows = std::vector<std::vector<std::string>>;

// Fills cells[i] (one slot per header column) with the value of record k for column i: nullptr or
// a null value for nothing stored; an integer, a finite float or a text. Other kinds are stored as
// their text form, non-finite floats as "NaN", "+Inf" or "-Inf".
using RecordSource = std::function<void(size_t k, std::span<const Value*> cells)>;
// Calls visit(i, value) for the header columns i of record k that store something, in ascending
// order of i; columns it leaves out store nothing. Values as for RecordSource.
using CellVisitor = std::function<void(size_t i, const Value& value)>;
using CellSource = std::function<void(size_t k, const CellVisitor& visit)>;

// A table as the writer stores it in a sheet: the header texts in row 1, record k in row k + 2.
struct TableContent {
  std::span<const std::string> header;
  size_t recordCount = 0;
  RecordSource record;
  // When set, used instead of record: a row then costs the cells it stores, not the width of
  // the header.
  CellSource cells;
  // When set: the records that may differ from what the sheet held when this workbook last
  // wrote the table into it. Only their rows are then read and compressed again.
  const RecordChanges* changes = nullptr;
};

// How the last writeTable stored its table, for tests and benchmarks.
struct TableWriteReport {
  enum class Kind { Unchanged, Whole, Runs } kind = Kind::Unchanged;
  size_t runsWritten = 0;  // runs of rows deflated again (all of them for a whole write)
  size_t runs = 0;         // runs of rows the part is kept in
};

// Where the time of the last save went, for benchmarks.
struct SaveTimings {
  double encodeMs = 0;    // shared strings and structure parts made again
  double compressMs = 0;  // changed parts deflated
  double assembleMs = 0;  // the archive put together, unchanged parts copied; the file is
                          // written from it meanwhile
  double replaceMs = 0;   // the rest of the writing, synced and renamed over the old file
};

class Workbook {
 public:
  // Reads the package at path: the workbook part and its relationships, shared strings, styles
  // and the date system. Errors name what is wrong: a missing file, not a zip archive, no
  // workbook part, damaged XML.
  static Result<Workbook> open(const std::string& path, os::FileSystem& fs = os::realFileSystem());
  // The same from the bytes of a package, for tests and fuzzing. Such a workbook has no path:
  // save() fails with "unsupported workbook file format", reopenIfChanged() does nothing.
  static Result<Workbook> openBytes(std::string_view bytes);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  const std::string& path() const;
  // The sheet names in the order of the workbook's sheet list, chart sheets included.
  const std::vector<std::string>& sheetNames() const;
  // Whether a sheet has exactly this name (byte-wise).
  bool hasSheet(std::string_view name) const;

  // Reads the rows of the sheet named exactly name. A chart sheet, or a sheet whose part is
  // missing, has no rows. The error names the sheet's part and what is damaged.
  Status visitRows(std::string_view name, const RowVisitor& visit);
  // The same in stretches, as the plan allows.
  Status visitRows(std::string_view name, RowStretches& rows, const StretchPlan& plan);
  Result<Rows> readRows(std::string_view name);
  // Gives back the memory that reading sheets took: the buffer the largest sheet was inflated
  // into, and the stored bytes of the last part read. The next read takes what it needs again;
  // for after a load, whose buffers a long-running process need not hold.
  void releaseReadBuffers();

  // Deletes the sheet whose name equals name ignoring letter case, with its part, relationship,
  // content type, defined names that refer to it and calculation-chain entries. Returns false
  // (and does nothing) when there is no such sheet or it is the only sheet.
  Result<bool> deleteSheet(std::string_view name);
  // Appends an empty worksheet named name after the others. Returns false (and does nothing) when
  // a sheet of that name exists, letter case ignored; fails when name is no valid sheet name.
  Result<bool> createSheet(std::string_view name);
  // Stores a table in the sheet named exactly sheet: the cells of the table's previous content
  // (its header row and record rows as the sheet holds them, in the columns up to the longer of
  // the old and the new header) that the new table does not fill are emptied; cells further
  // right stay. A cell whose displayed value already equals the value to store is left exactly
  // as it is (formula, date number, number-like text); every other cell keeps its style and gets
  // the new value. Rows beyond 1,048,576 and columns beyond 16,384 are not stored.
  // A sheet once written is kept as deflated runs of rows: with table.changes given, only the
  // runs of the changed records' rows are written and deflated again, and the part stored is
  // exactly the one a whole write would store. The whole part is written instead for a sheet
  // not yet kept so, a header that changed, a workbook read again from its file, or after a
  // failed save.
  Status writeTable(std::string_view sheet, const TableContent& table);
  const TableWriteReport& lastTableWrite() const;
  // The XML a run of rows holds (by default kRunBytes), for tests and benchmarks; it applies to
  // the whole writes that follow.
  void setRunBytes(size_t bytes);
  // The faults the deflating of the parts kept in runs asks (none: nullptr), for tests; faults
  // must outlive the workbook or be set to nullptr again.
  void setDeflateFaults(DeflateFaults* faults);

  // Writes the package back to the path it was opened from, replacing the file durably. Only
  // changed parts are encoded again. Fails with "unsupported workbook file format" when the
  // path's extension is not one of a workbook.
  Status save();
  // Reads the file again unless it is the very file the last open or save produced (same
  // device, inode, size and modification time); unsaved changes are then dropped. Gives true when
  // the package was read from the file again, false when the one in memory is still the file.
  Result<bool> reopenIfChanged();
  const SaveTimings& lastSaveTimings() const;

 private:
  explicit Workbook(std::unique_ptr<WorkbookState> state);
  std::unique_ptr<WorkbookState> state_;
};

}  // namespace gridmill::xlsx
