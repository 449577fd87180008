/*
 * Runs parsed SQL statements against one of the engine's tables. execute looks up the table and
 * dispatches by verb. WhereMatch is the single-column WHERE test shared by SELECT, UPDATE and
 * DELETE. The changing verbs flush the engine after they change the table. An SQLResult carries
 * pointers to the table's records and a shape that tells how to answer.
 */
#include "api/sql_exec.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "text/text.h"

namespace gridmill::api {

namespace {

// Only a list that is exactly one "*" counts. "*" next to other names is taken as a projection.
bool selectsEverything(const SQLStatement& statement) {
  return statement.columnList.size() == 1 && statement.columnList.front() == "*";
}

}  // namespace

// With no WHERE column, everything_ makes every record match. The field and text are still built
// from the empty column and value.
WhereMatch::WhereMatch(const excel::Table& table, const SQLStatement& statement)
    : everything_(statement.whereColumn.empty()),
      field_(table, statement.whereColumn),
      text_(statement.whereValue) {}

// The record's field value is tested against the WHERE text, with null standing for a missing key.
bool WhereMatch::operator()(const excel::Record& record) const {
  // A record without the key holds null.
  return everything_ || text_.matches(field_.orNull(record));
}

// SELECT is the only verb that leaves tables unchanged.
bool changesTables(std::string_view verb) {
  return verb == "INSERT" || verb == "UPDATE" || verb == "DELETE";
}

Result<SQLResult> execute(excel::Engine& engine, const SQLStatement& statement) {
  excel::Table* table = engine.getTable(statement.tableName);
  if (table == nullptr) return fail("table " + text::quote(statement.tableName) + " not found");
  if (statement.verb == "SELECT") return executeSelect(*table, statement);
  if (statement.verb == "INSERT") return executeInsert(engine, *table, statement);
  if (statement.verb == "UPDATE") return executeUpdate(engine, *table, statement);
  if (statement.verb == "DELETE") return executeDelete(engine, *table, statement);
  // The parser gives no other verb.
  return fail("unsupported statement: " + statement.verb);
}

SQLResult executeSelect(const excel::Table& table, const SQLStatement& statement) {
  SQLResult result;
  result.table = &table;
  const WhereMatch matches(table, statement);
  // Every record is tested in table order, so the selected records keep that order.
  for (const excel::Record& record : table.rows()) {
    if (matches(record)) result.records.push_back(&record);
  }
  if (!selectsEverything(statement)) {
    result.projected = true;
    // Each name once: a list can repeat one name millions of times.
    std::unordered_set<std::string_view> listed;
    for (const std::string& name : statement.columnList) {
      if (listed.insert(name).second) result.columns.push_back(name);
    }
    // The projected columns come out distinct and in ascending byte order. For example, "b, a, b"
    // gives a, b.
    std::sort(result.columns.begin(), result.columns.end());
  }
  // Only a WHERE clause with exactly one match answers with the record itself.
  if (!statement.whereColumn.empty() && result.records.size() == 1) {
    result.shape = SQLResult::Shape::Record;
  }
  return result;
}

Result<SQLResult> executeInsert(excel::Engine& engine, excel::Table& table,
                                const SQLStatement& statement) {
  const size_t columns = statement.columnList.size();
  const size_t values = statement.valueList.size();
  // For example, two columns with three values fail with "column count (2) != value count (3)".
  if (columns != values) {
    return fail("column count (" + std::to_string(columns) + ") != value count (" +
                std::to_string(values) + ")");
  }
  Object members;
  for (size_t i = 0; i < columns; ++i) {
    // A column named twice keeps the later value.
    members[statement.columnList[i]] = parseValue(statement.valueList[i]);
  }
  const auto at = table.insert(std::move(members));
  if (!at) return fail(at.error());

  SQLResult result;
  result.shape = SQLResult::Shape::Record;
  result.table = &table;
  result.records.push_back(&table.at(*at));
  if (auto flushed = engine.flush(); !flushed) return fail(flushed.error());
  return result;
}

Result<SQLResult> executeUpdate(excel::Engine& engine, excel::Table& table,
                                const SQLStatement& statement) {
  Object assignments;
  for (const auto& [column, literal] : statement.assignments) {
    // insert_or_assign makes a later assignment to the same column win.
    assignments.insert_or_assign(column, parseValue(literal));
  }
  // updateWhere gives the positions it changed, and those records form the result.
  const auto changed = table.updateWhere(WhereMatch(table, statement), assignments);
  if (!changed) return fail(changed.error());

  SQLResult result;
  result.table = &table;
  for (const size_t k : *changed) result.records.push_back(&table.at(k));
  if (auto flushed = engine.flush(); !flushed) return fail(flushed.error());
  return result;
}

Result<SQLResult> executeDelete(excel::Engine& engine, excel::Table& table,
                                const SQLStatement& statement) {
  SQLResult result;
  result.shape = SQLResult::Shape::Deleted;
  result.table = &table;
  // Only the count of erased records is reported. The Deleted shape carries no records.
  result.deleted = table.eraseWhere(WhereMatch(table, statement));
  if (auto flushed = engine.flush(); !flushed) return fail(flushed.error());
  return result;
}

}  // namespace gridmill::api
