// Engine is the workbook held as tables in memory: it loads them from the workbook file once,
// writes them back after every change (flush), and creates, redefines, empties and drops tables.
// Between write-backs the tables in memory are the authoritative state.
// Thread-safety: one lock, taken by the callers through an EngineLock (or Lock/Unlock); no
// operation of the engine takes it itself. The tables are reachable only through operations
// that require the lock, which a Clang build with -Wthread-safety checks; a table or record
// handed out is used only while the lock is still held.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/thread_safety.h"
#include "excel/table.h"
#include "os/file_system.h"
#include "xlsx/workbook.h"

namespace gridmill::excel {

class Engine {
 public:
  // Loads every sheet with a header row and at least one more row as a table. Errors:
  // "open xlsx: %w", "read sheet %q: %w", "no tables found in %s". The file system is the one
  // every later write-back reads and replaces the file through (tests make its steps fail).
  static Result<std::unique_ptr<Engine>> open(const std::string& path,
                                              os::FileSystem& fs = os::realFileSystem());

  void lock() ACQUIRE(mu_) { mu_.lock(); }
  void unlock() RELEASE(mu_) { mu_.unlock(); }
  // The lock itself, for naming it in the annotations of functions that require it.
  Mutex& mutex() RETURN_CAPABILITY(mu_) { return mu_; }
  // Tells the analysis that the caller holds the lock where it cannot see that: in code that
  // runs only inside a holder's scope through a call it cannot follow (the GraphQL resolvers,
  // which the executor calls while the request holds the lock).
  void assertLocked() const ASSERT_CAPABILITY(mu_) {}

  using TableMap = std::map<std::string, Table, std::less<>>;
  // Every table by name, to walk them (the start-up log, the schema builders, name checks).
  const TableMap& tables() const REQUIRES(mu_) { return tables_; }
  // The table stored under exactly this name, or nullptr.
  Table* getTable(std::string_view name) REQUIRES(mu_);
  // The names of all tables, in no defined order.
  std::vector<std::string> listTables() const REQUIRES(mu_);
  // The first column of the table, or the empty text when it does not exist or has no columns.
  std::string idColumn(std::string_view name) const REQUIRES(mu_);

  // Stores every table in the workbook file: re-opens it (unless it is the file the last load
  // or save produced), adopts sheets added from outside, deletes dropped sheets, writes each
  // table into the sheet of exactly its name, and saves the file in place. A table whose sheet
  // already holds its current version (stored by the last load or save of a file nobody else
  // changed since) is not written again, so its part is copied as it is. A failure keeps the
  // tables in memory as they are; the next successful write-back stores them. A table whose
  // records are not in its sheet yet and whose sheet cannot be created or written fails the
  // whole write-back. Errors, all of the kind Storage: "open for flush: %w", "create sheet %q:
  // %w", "write sheet %q: %w", or the save's error.
  Status flush() REQUIRES(mu_);

  // Schema changes; none touches the file (the caller's write-back does).
  Status createSheet(const std::string& name) REQUIRES(mu_);  // "sheet %q already exists"
  Status dropSheet(const std::string& name) REQUIRES(mu_);    // "sheet %q not found"
  // "sheet %q not found", or a column name a header cell cannot hold.
  Status createTable(const std::string& name, std::vector<std::string> columns,
                     std::vector<Record> records) REQUIRES(mu_);
  Status dropTable(const std::string& name) REQUIRES(mu_);  // "table %q not found"
  // Moves a table to another key and name (the table-creating endpoint renames what it made).
  void renameTable(const std::string& from, const std::string& to) REQUIRES(mu_);

  const std::string& filePath() const { return filePath_; }
  // The workbook's own spelling of a sheet whose name equals name when letter case is ignored
  // (the workbook's rule for telling sheets apart), or nothing when it holds no such sheet or
  // the last write-back could not read the file.
  std::optional<std::string> sheetNamedLike(std::string_view name) const REQUIRES(mu_);
  // Names of sheets whose tables were dropped and that no write-back has deleted yet.
  const std::set<std::string, std::less<>>& droppedSheets() const REQUIRES(mu_) { return dropped_; }

 private:
  friend class EngineLock;

  Engine(std::string path, os::FileSystem& fs) : filePath_(std::move(path)), fs_(&fs) {}
  // Brings the workbook in memory up to the file; true when it was read from the file again,
  // so that no sheet can be assumed to hold what the last save put there.
  Result<bool> reopenWorkbook() REQUIRES(mu_);
  // Whether the sheet named name holds exactly this version of the table.
  bool sheetHolds(std::string_view name, const Table& table) const REQUIRES(mu_);
  // A sheet of this name may no longer hold what was stored there: its next table is written.
  void forgetStored(std::string_view name) REQUIRES(mu_);
  // Writes a table into its sheet, creating the sheet first when the workbook has none of that
  // name. True when written; false for a table without records whose sheet cannot be made.
  // Errors name the table: "create sheet %q: %w", "write sheet %q: %w".
  Result<bool> storeTable(xlsx::Workbook& workbook, const std::string& name, const Table& table)
      REQUIRES(mu_);

  Mutex mu_;
  const std::string filePath_;
  os::FileSystem* const fs_;
  TableMap tables_ GUARDED_BY(mu_);
  std::set<std::string, std::less<>> dropped_ GUARDED_BY(mu_);
  std::optional<xlsx::Workbook> workbook_ GUARDED_BY(mu_);
  // The table version each sheet holds in the file as the last load or successful save left it,
  // by sheet name; valid only while the workbook in memory is that file.
  std::map<std::string, uint64_t, std::less<>> stored_ GUARDED_BY(mu_);
};

// The engine's lock, held for as long as this handle lives: every operation that reaches the
// tables requires it, so a request takes one before its first access and keeps it until its
// reply, records included, is encoded. Not re-entrant.
class SCOPED_CAPABILITY EngineLock {
 public:
  explicit EngineLock(Engine& engine) ACQUIRE(engine.mu_) : engine_(engine) { engine_.lock(); }
  ~EngineLock() RELEASE() { engine_.unlock(); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

 private:
  Engine& engine_;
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
