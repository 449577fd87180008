#include "api/sql_exec.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "text/text.h"

namespace gridmill::api {

namespace {

bool selectsEverything(const sqlStatement& statement) {
  return statement.ColumnList.size() == 1 && statement.ColumnList.front() == "*";
}

}  // namespace

whereMatch::whereMatch(const excel::Table& table, const sqlStatement& statement)
    : everything_(statement.WhereColumn.empty()),
      field_(table, statement.WhereColumn),
      text_(statement.WhereValue) {}

bool whereMatch::operator()(const excel::Record& record) const {
  // A record without the key holds null.
  return everything_ || text_.matches(field_.orNull(record));
}

bool changesTables(std::string_view verb) {
  return verb == "INSERT" || verb == "UPDATE" || verb == "DELETE";
}

Result<sqlResult> execute(excel::Engine& engine, const sqlStatement& statement) {
  excel::Table* table = engine.GetTable(statement.TableName);
  if (table == nullptr) return fail("table " + text::quote(statement.TableName) + " not found");
  if (statement.Verb == "SELECT") return executeSelect(*table, statement);
  if (statement.Verb == "INSERT") return executeInsert(engine, *table, statement);
  if (statement.Verb == "UPDATE") return executeUpdate(engine, *table, statement);
  if (statement.Verb == "DELETE") return executeDelete(engine, *table, statement);
  // The parser gives no other verb.
  return fail("unsupported statement: " + statement.Verb);
}

sqlResult executeSelect(const excel::Table& table, const sqlStatement& statement) {
  sqlResult result;
  result.table = &table;
  const whereMatch matches(table, statement);
  for (const excel::Record& record : table.Rows()) {
    if (matches(record)) result.records.push_back(&record);
  }
  if (!selectsEverything(statement)) {
    result.projected = true;
    // Each name once: a list can repeat one name millions of times.
    std::unordered_set<std::string_view> listed;
    for (const std::string& name : statement.ColumnList) {
      if (listed.insert(name).second) result.columns.push_back(name);
    }
    std::sort(result.columns.begin(), result.columns.end());
  }
  // Only a WHERE clause with exactly one match answers with the record itself.
  if (!statement.WhereColumn.empty() && result.records.size() == 1) {
    result.shape = sqlResult::Shape::Record;
  }
  return result;
}

Result<sqlResult> executeInsert(excel::Engine& engine, excel::Table& table,
                                const sqlStatement& statement) {
  const size_t columns = statement.ColumnList.size();
  const size_t values = statement.ValueList.size();
  if (columns != values) {
    return fail("column count (" + std::to_string(columns) + ") != value count (" +
                std::to_string(values) + ")");
  }
  Object members;
  for (size_t i = 0; i < columns; ++i) {
    // A column named twice keeps the later value.
    members[statement.ColumnList[i]] = parseValue(statement.ValueList[i]);
  }
  const auto at = table.insert(std::move(members));
  if (!at) return fail(at.error());

  sqlResult result;
  result.shape = sqlResult::Shape::Record;
  result.table = &table;
  result.records.push_back(&table.at(*at));
  if (auto flushed = engine.Flush(); !flushed) return fail(flushed.error());
  return result;
}

Result<sqlResult> executeUpdate(excel::Engine& engine, excel::Table& table,
                                const sqlStatement& statement) {
  Object assignments;
  for (const auto& [column, literal] : statement.Assignments) {
    assignments.insert_or_assign(column, parseValue(literal));
  }
  const auto changed = table.updateWhere(whereMatch(table, statement), assignments);
  if (!changed) return fail(changed.error());

  sqlResult result;
  result.table = &table;
  for (const size_t k : *changed) result.records.push_back(&table.at(k));
  if (auto flushed = engine.Flush(); !flushed) return fail(flushed.error());
  return result;
}

Result<sqlResult> executeDelete(excel::Engine& engine, excel::Table& table,
                                const sqlStatement& statement) {
  sqlResult result;
  result.shape = sqlResult::Shape::Deleted;
  result.table = &table;
  result.deleted = table.eraseWhere(whereMatch(table, statement));
  if (auto flushed = engine.Flush(); !flushed) return fail(flushed.error());
  return result;
}

}  // namespace gridmill::api
