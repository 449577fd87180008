// Table is one worksheet held as records: its name, the header row's column names and the records
// in sheet order (record k lives in worksheet row k + 2). Record is one row: a slot per column
// position, so that columns whose header texts repeat each keep their own value and move with
// their record, plus a side map for keys that are no column. To callers a record is a map from
// name to value in which a repeated name shows its rightmost column.
// Thread-safety: none; guarded by the engine's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"

namespace gridmill::excel {

class Table;

class Record {
 public:
  // A record with every column slot present and null.
  explicit Record(size_t columns) : slots_(columns) {}
  Record(const Record& other);
  Record& operator=(const Record& other);
  Record(Record&&) noexcept = default;
  Record& operator=(Record&&) noexcept = default;
  ~Record() = default;
  // A record of the given members: column names fill their (rightmost) slot, other names go to
  // the side map; columns the object does not name stay absent.
  static Record fromObject(const Table& table, Object members);

  // The value under a name, or nullptr when the record has no such key.
  const Value* get(const Table& table, std::string_view name) const;
  // Sets the value under a name (the rightmost column of that name, or the side map).
  void set(const Table& table, std::string name, Value value);

  // The slot of column position i, or nullptr when absent. Every position has its own slot.
  const Value* slot(size_t i) const;
  size_t slotCount() const { return slots_.size(); }
  Value& mutableSlot(size_t i);
  const Object& extra() const;

  // Calls visit(name, value) for every key in ascending byte order of the names.
  template <class Visit>
  void forEachMember(const Table& table, Visit&& visit) const;

  // The record as a plain map.
  Object toObject(const Table& table) const;

 private:
  // What few records have: absent slots and keys that are no column. Kept behind one pointer,
  // null while a record has neither, so that a record read from a sheet costs its slots alone.
  struct Rare {
    std::vector<bool> absent;  // empty while every slot is present
    Object extra;
  };
  Rare& rare();
  bool isAbsent(size_t i) const { return rare_ && !rare_->absent.empty() && rare_->absent[i]; }

  std::vector<Value> slots_;
  std::unique_ptr<Rare> rare_;
};

class Table {
 public:
  Table(std::string name, std::vector<std::string> columns);

  const std::string& Name() const { return name_; }
  void rename(std::string name) { name_ = std::move(name); }

  // The header row's texts in order; empty names and repeated names included.
  const std::vector<std::string>& Columns() const { return columns_; }
  // Replaces the columns and the records (the schema change that redefines a table).
  void redefine(std::vector<std::string> columns, std::vector<Record> rows);
  // Resets columns and records to nothing: the table stays but lists its records as null.
  void drop();
  bool rowsAreNull() const { return rowsNull_; }

  // A number that changes whenever the records may have changed: at every access that can
  // change them (the non-const Rows(), append, redefine, drop). Each change takes a number no
  // table had before, so what a caller derives from a table's records stays true for as long
  // as that same table object shows the version it was derived from.
  uint64_t version() const { return version_; }

  // The records; the changeable form counts as a change (see version()).
  std::vector<Record>& Rows() {
    touch();
    return rows_;
  }
  const std::vector<Record>& Rows() const { return rows_; }
  // Appends a record; a table whose records were reset to nothing has a list again.
  void append(Record record);

  // The first column's name, or the empty name for a table without columns.
  std::string_view idColumn() const;
  // The rightmost position of a column name, or -1 when no column has that name.
  long position(std::string_view name) const;
  // The distinct column names in ascending byte order, each with its rightmost position.
  std::span<const std::pair<std::string, size_t>> sortedColumns() const { return sorted_; }

 private:
  void index();
  void touch();

  std::string name_;
  std::vector<std::string> columns_;
  std::vector<Record> rows_;
  bool rowsNull_ = false;
  uint64_t version_ = 0;
  std::vector<std::pair<std::string, size_t>> sorted_;
};

template <class Visit>
void Record::forEachMember(const Table& table, Visit&& visit) const {
  const auto columns = table.sortedColumns();
  auto column = columns.begin();
  const Object& members = extra();
  auto extra = members.begin();
  while (column != columns.end() || extra != members.end()) {
    const bool takeColumn =
        extra == members.end() || (column != columns.end() && column->first < extra->first);
    if (takeColumn) {
      if (const Value* v = slot(column->second)) visit(std::string_view(column->first), *v);
      ++column;
    } else {
      visit(std::string_view(extra->first), extra->second);
      ++extra;
    }
  }
}

}  // namespace gridmill::excel
