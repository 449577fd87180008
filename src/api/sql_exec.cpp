#include "api/sql_exec.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "text/text.h"

namespace gridmill::api {

namespace {

// The record's value under a name as Record::get finds it, with the column position resolved
// once by the caller (-1 for a key that is no column).
const Value* memberAt(const excel::Record& record, long position, std::string_view name) {
  if (position >= 0) return record.slot(static_cast<size_t>(position));
  const auto it = record.extra().find(name);
  return it == record.extra().end() ? nullptr : &it->second;
}

bool selectsEverything(const sqlStatement& statement) {
  return statement.ColumnList.size() == 1 && statement.ColumnList.front() == "*";
}

}  // namespace

whereMatch::whereMatch(const excel::Table& table, const sqlStatement& statement)
    : everything_(statement.WhereColumn.empty()),
      position_(table.position(statement.WhereColumn)),
      column_(statement.WhereColumn),
      text_(statement.WhereValue) {}

bool whereMatch::operator()(const excel::Record& record) const {
  if (everything_) return true;
  const Value* value = memberAt(record, position_, column_);
  // A record without the key holds null.
  return text_.matches(value != nullptr ? *value : Value());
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
  // IDs are not checked for uniqueness: after deletions the count can repeat an existing ID. A
  // table without columns has no ID column and assigns none, as the record endpoints do.
  const std::string_view id = table.idColumn();
  if (!id.empty() && !members.contains(id)) {
    members.emplace(std::string(id), static_cast<int64_t>(table.Rows().size()) + 1);
  }
  table.append(excel::Record::fromObject(table, std::move(members)));

  sqlResult result;
  result.shape = sqlResult::Shape::Record;
  result.table = &table;
  result.records.push_back(&table.Rows().back());
  if (auto flushed = engine.Flush(); !flushed) return fail(flushed.error());
  return result;
}

Result<sqlResult> executeUpdate(excel::Engine& engine, excel::Table& table,
                                const sqlStatement& statement) {
  std::vector<std::pair<std::string, Value>> assignments;
  assignments.reserve(statement.Assignments.size());
  for (const auto& [column, literal] : statement.Assignments) {
    assignments.emplace_back(column, parseValue(literal));
  }

  sqlResult result;
  result.table = &table;
  const whereMatch matches(table, statement);
  // A statement that matches no record leaves the table as it is, and its sheet is not written
  // again.
  const std::vector<excel::Record>& current = std::as_const(table).Rows();
  if (std::any_of(current.begin(), current.end(), matches)) {
    for (excel::Record& record : table.Rows()) {
      if (!matches(record)) continue;
      for (const auto& [column, value] : assignments) record.set(table, column, value);
      result.records.push_back(&record);
    }
  }
  if (auto flushed = engine.Flush(); !flushed) return fail(flushed.error());
  return result;
}

Result<sqlResult> executeDelete(excel::Engine& engine, excel::Table& table,
                                const sqlStatement& statement) {
  const whereMatch matches(table, statement);
  sqlResult result;
  result.shape = sqlResult::Shape::Deleted;
  result.table = &table;
  // As with an update, a statement that matches no record leaves the table as it is.
  const std::vector<excel::Record>& current = std::as_const(table).Rows();
  if (std::any_of(current.begin(), current.end(), matches)) {
    std::vector<excel::Record>& rows = table.Rows();
    // remove_if keeps the order of the records that stay.
    const auto removed = std::remove_if(rows.begin(), rows.end(), matches);
    result.deleted = static_cast<size_t>(rows.end() - removed);
    rows.erase(removed, rows.end());
  }
  if (auto flushed = engine.Flush(); !flushed) return fail(flushed.error());
  return result;
}

}  // namespace gridmill::api
