// The SQL executor: runs one parsed statement against the engine's tables and gives what the
// reply shows. SELECT reads; INSERT, UPDATE and DELETE change the table in place and then write
// every table back into the workbook, also when nothing matched. A failed write-back keeps the
// change in memory; the next successful one stores it.
// A result refers to the table's own records, so it is only valid while the lock is held.
// Thread-safety: the caller holds the engine's lock across execute and the encoding of the
// result (sql_exec_json.h); nothing here takes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "api/sql_parser.h"
#include "core/error.h"
#include "core/text_form_match.h"
#include "excel/engine.h"
#include "excel/table.h"

namespace gridmill::api {

// What a statement gives, before it is encoded as JSON.
struct SQLResult {
  enum class Shape {
    Records,  // a JSON array of the records (SELECT, UPDATE)
    Record,   // one record as a JSON object (INSERT; SELECT with WHERE and exactly one match)
    Deleted,  // {"deleted": count}
  };
  Shape shape = Shape::Records;
  // The table the records belong to; their keys are read through it.
  const excel::Table* table = nullptr;
  // Records of table, in table order; for Shape::Record exactly one.
  std::vector<const excel::Record*> records;
  // A SELECT with a column list shows only these keys of each record (the ones it has, null
  // values included): the listed names, distinct, in ascending byte order. Otherwise empty and
  // unused.
  bool projected = false;
  std::vector<std::string> columns;
  size_t deleted = 0;
};

// The WHERE test of one statement against the records of one table: a record matches when the
// statement has no WHERE clause, or when the text form of its value for the WHERE column (null
// when it lacks the key) equals the literal text byte for byte. The column is resolved once,
// and no record's text form is built, so a scan allocates nothing per record.
class WhereMatch {
 public:
  WhereMatch(const excel::Table& table, const SQLStatement& statement);
  bool operator()(const excel::Record& record) const;

 private:
  bool everything_;
  excel::Field field_;  // where the records keep the WHERE column
  TextFormMatch text_;
};

// Looks the statement's table up by its exact name ("table %q not found") and runs the statement.
Result<SQLResult> execute(excel::Engine& engine, const SQLStatement& statement)
    REQUIRES(engine.mutex());

// The four statement forms on a table of the engine. executeSelect never fails; the others fail
// with "column count (%d) != value count (%d)" (INSERT) or with the write-back's message.
SQLResult executeSelect(const excel::Table& table, const SQLStatement& statement);
Result<SQLResult> executeInsert(excel::Engine& engine, excel::Table& table,
                                const SQLStatement& statement) REQUIRES(engine.mutex());
Result<SQLResult> executeUpdate(excel::Engine& engine, excel::Table& table,
                                const SQLStatement& statement) REQUIRES(engine.mutex());
Result<SQLResult> executeDelete(excel::Engine& engine, excel::Table& table,
                                const SQLStatement& statement) REQUIRES(engine.mutex());

// Whether a statement of this verb changes tables (and so needs write access).
bool changesTables(std::string_view verb);

}  // namespace gridmill::api
