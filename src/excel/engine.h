// Engine is the workbook held as tables in memory: it loads them from the workbook file once,
// writes them back after every change (Flush), and creates, redefines, empties and drops tables.
// Between write-backs the tables in memory are the authoritative state.
// Thread-safety: one lock, taken by the callers (Lock/Unlock or guard()); no operation of the
// engine takes it itself, and every access to Tables and to a table or record needs it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "excel/table.h"
#include "os/file_system.h"
#include "xlsx/workbook.h"

namespace gridmill::excel {

class Engine {
 public:
  // Loads every sheet with a header row and at least one more row as a table. Errors:
  // "open xlsx: %w", "read sheet %q: %w", "no tables found in %s". The file system is the one
  // every later write-back reads and replaces the file through (tests make its steps fail).
  static Result<std::unique_ptr<Engine>> Open(const std::string& path,
                                              os::FileSystem& fs = os::realFileSystem());

  void Lock() { mu_.lock(); }
  void Unlock() { mu_.unlock(); }
  // The lock as a guard, released on every way out of the caller's scope.
  [[nodiscard]] std::unique_lock<std::mutex> guard() { return std::unique_lock(mu_); }

  // The table stored under exactly this name, or nullptr.
  Table* GetTable(std::string_view name);
  // The names of all tables, in no defined order.
  std::vector<std::string> ListTables() const;
  // The first column of the table, or the empty text when it does not exist or has no columns.
  std::string IDColumn(std::string_view name) const;

  // Stores every table in the workbook file: re-opens it (unless it is the file the last load
  // or save produced), adopts sheets added from outside, deletes dropped sheets, writes each
  // table into the sheet of exactly its name, and saves the file in place. A table whose sheet
  // already holds its current version (stored by the last load or save of a file nobody else
  // changed since) is not written again, so its part is copied as it is. A failure keeps the
  // tables in memory as they are; the next successful write-back stores them. A table whose
  // records are not in its sheet yet and whose sheet cannot be created or written fails the
  // whole write-back. Errors, all of the kind Storage: "open for flush: %w", "create sheet %q:
  // %w", "write sheet %q: %w", or the save's error.
  Status Flush();

  // Schema changes; none touches the file (the caller's write-back does).
  Status CreateSheet(const std::string& name);  // "sheet %q already exists"
  Status DropSheet(const std::string& name);    // "sheet %q not found"
  Status CreateTable(const std::string& name, std::vector<std::string> columns,
                     std::vector<Record> records);  // "sheet %q not found"
  Status DropTable(const std::string& name);        // "table %q not found"
  // Moves a table to another key and name (the table-creating endpoint renames what it made).
  void RenameTable(const std::string& from, const std::string& to);

  const std::string& filePath() const { return filePath_; }
  // The workbook's own spelling of a sheet whose name equals name when letter case is ignored
  // (the workbook's rule for telling sheets apart), or nothing when it holds no such sheet or
  // the last write-back could not read the file.
  std::optional<std::string> sheetNamedLike(std::string_view name) const;
  // Names of sheets whose tables were dropped and that no write-back has deleted yet.
  const std::set<std::string, std::less<>>& droppedSheets() const { return dropped_; }

  // Every table by name. Exposed for the handlers, which hold the lock while they use it.
  std::map<std::string, Table, std::less<>> Tables;

 private:
  Engine(std::string path, os::FileSystem& fs) : filePath_(std::move(path)), fs_(&fs) {}
  // Brings the workbook in memory up to the file; true when it was read from the file again,
  // so that no sheet can be assumed to hold what the last save put there.
  Result<bool> reopenWorkbook();
  // Whether the sheet named name holds exactly this version of the table.
  bool sheetHolds(std::string_view name, const Table& table) const;
  // A sheet of this name may no longer hold what was stored there: its next table is written.
  void forgetStored(std::string_view name);
  // Writes a table into its sheet, creating the sheet first when the workbook has none of that
  // name. True when written; false for a table without records whose sheet cannot be made.
  // Errors name the table: "create sheet %q: %w", "write sheet %q: %w".
  Result<bool> storeTable(xlsx::Workbook& workbook, const std::string& name, const Table& table);

  std::mutex mu_;
  std::string filePath_;
  os::FileSystem* fs_;
  std::set<std::string, std::less<>> dropped_;
  std::optional<xlsx::Workbook> workbook_;
  // The table version each sheet holds in the file as the last load or successful save left it,
  // by sheet name; valid only while the workbook in memory is that file.
  std::map<std::string, uint64_t, std::less<>> stored_;
};

// The table as the workbook writer stores it in its sheet.
xlsx::TableContent contentOf(const Table& table);

// Builds a table from a sheet's rows as the loader does: the first row's texts are the columns,
// every later row a record typed by inferValue, null past a row's last cell. Nothing when the
// sheet has fewer than two rows. A large sheet is read in stretches on several threads, as the
// plan allows.
Result<std::optional<Table>> readTable(
    xlsx::Workbook& workbook, const std::string& sheet,
    const xlsx::StretchPlan& plan = xlsx::StretchPlan::perProcessor());

}  // namespace gridmill::excel
