// Table is one worksheet held as records: its name, the header row's column names and the records
// in sheet order (record k lives in worksheet row k + 2). It owns every rule about its records:
// reading a record's values by name (Field), finding a record by the text form of its ID (one
// index shared by every interface), inserting with the automatic ID, merging, erasing, and the
// limits of what a sheet can store. Every mutator marks its change itself (version()); the reads
// are const and never do.
//
// Record is one row: a slot per column position, so that columns whose header texts repeat each
// keep their own value and move with their record, plus a side map for keys that are no column.
// To callers a record is a map from name to value in which a repeated name shows its rightmost
// column; only the table (and Field) reach the slots. A record of a wide table in which few
// positions hold something lists just those positions, so that its memory follows its content
// and not the width of the header.
// Thread-safety: none; guarded by the engine's lock. The const reads may fill the ID index, which
// the same lock guards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/value.h"
#include "excel/id_index.h"
#include "xlsx/record_changes.h"

namespace gridmill::excel {

class Table;
class Field;

// The most records a table can hold: a worksheet has 1,048,576 rows, the first is the header.
inline constexpr size_t kMaxRecords = 1048575;
// The longest text a cell holds, in UTF-16 code units.
inline constexpr size_t kMaxCellTextUnits = 32767;

// Refuses a value a cell cannot hold whole: a text, or the text form of a list or an object,
// longer than kMaxCellTextUnits. The message names the column and the limit.
Status checkCellValue(std::string_view column, const Value& value);
// Refuses column names a header cell cannot hold whole (names longer than kMaxCellTextUnits).
Status checkColumnNames(std::span<const std::string> columns);

class Record {
 public:
  Record(const Record& other);
  Record& operator=(const Record& other);
  Record(Record&&) noexcept = default;
  Record& operator=(Record&&) noexcept = default;
  ~Record() = default;

  // A record as the loader reads it: one value per column, typed by inferValue from the cell
  // texts, null past the row's last cell.
  static Record fromCells(size_t columns, std::span<const std::string_view> cells);

  // The value under a name, or nullptr when the record has no such key.
  const Value* get(const Table& table, std::string_view name) const;

  // Calls visit(name, value) for every key in ascending byte order of the names.
  template <class Visit>
  void forEachMember(const Table& table, Visit&& visit) const;
  // The same, told apart: onColumn(i, value) for the column at position i of the table's
  // sortedColumns(), onExtra(name, value) for a key that is no column.
  template <class OnColumn, class OnExtra>
  void forEachMember(const Table& table, OnColumn&& onColumn, OnExtra&& onExtra) const;

  // The record as a plain map.
  Object toObject(const Table& table) const;
  // The record as its sheet row holds it: cells[i] is the value of column position i, nullptr
  // where the record has no value there.
  void columnValues(std::span<const Value*> cells) const;
  // The same, listed: calls visit(i, value) for the column positions i the record keeps a value
  // for, in ascending order of i; the positions it leaves out hold nothing, null or the empty
  // text. A record of a wide table in which few positions hold something lists just those.
  template <class Visit>
  void forEachColumnValue(Visit&& visit) const;

 private:
  friend class Table;
  friend class Field;

  // A record with every column slot present and null.
  explicit Record(size_t columns) : slots_(columns) {}
  // A record of the given members: column names fill their (rightmost) slot, other names go to
  // the side map; columns the object does not name stay absent.
  static Record fromObject(const Table& table, Object members);

  // The slot of column position i, or nullptr when absent. Every position has its own slot.
  const Value* slot(size_t i) const {
    if (!rare_) return i < slots_.size() ? &slots_[i] : nullptr;  // the usual dense record
    return rareSlot(i);
  }
  const Value* rareSlot(size_t i) const;
  // Stores the value of column position i (less than the record's width), present from then on.
  void put(size_t i, Value value);
  const Object& extra() const;
  // Sets the value under a name (the rightmost column of that name, or the side map).
  void set(const Table& table, std::string name, Value value);

  // The sparse form: only the positions that hold something have a slot, and the others read as
  // what a sheet row leaves there: the empty text in the blank cells before the row's last cell,
  // then null (a record read from a sheet) or nothing (a record made of members).
  struct Sparse {
    std::vector<uint32_t> positions;  // the position of each slot, ascending
    uint32_t width = 0;               // the record's column positions
    uint32_t blanksUpTo = 0;          // positions below it that have no slot hold the empty text
    bool nullPastBlanks = false;      // positions from blanksUpTo on without a slot hold null
    // What position i reads as when it has no slot: the empty text, null or nothing.
    const Value* unlisted(size_t i) const;
  };
  // What few records have: absent slots, keys that are no column, the sparse form. Kept behind
  // one pointer, null while a record has none of them, so that a record read from a sheet of
  // few columns costs its slots alone.
  struct Rare {
    std::vector<bool> absent;  // the dense form: empty while every slot is present
    std::optional<Sparse> sparse;
    Object extra;
  };
  Rare& rare();
  bool isAbsent(size_t i) const { return rare_ && !rare_->absent.empty() && rare_->absent[i]; }
  bool isSparse() const { return rare_ && rare_->sparse; }
  // The number of column positions the record has.
  size_t width() const { return isSparse() ? rare_->sparse->width : slots_.size(); }
  // The slot of position i in the sparse form.
  const Value* sparseSlot(size_t i) const;
  void putSparse(size_t i, Value value);
  // Turns a sparse record into one with a slot per position.
  void makeDense();

  std::vector<Value> slots_;  // a value per column position, or per listed one when sparse
  std::unique_ptr<Rare> rare_;
};

// Field is one name of a table resolved once: where the table's records keep the value of that
// name (the rightmost column of the name, or the side map for a key that is no column). Valid
// while the table's columns stay as they were.
class Field {
 public:
  Field(const Table& table, std::string_view name);

  // The record's value under the name, or nullptr when it has no such key.
  const Value* of(const Record& record) const {
    return column_ >= 0 ? record.slot(static_cast<size_t>(column_)) : extraOf(record);
  }
  // The same, with a missing key read as null.
  const Value& orNull(const Record& record) const;
  // Asks memory for the record's value ahead of its use.
  void prefetch(const Record& record) const;

 private:
  const Value* extraOf(const Record& record) const;

  std::string name_;
  long column_;  // the column position, or -1 for a key that is no column
};

class Table {
 public:
  Table(std::string name, std::vector<std::string> columns, std::vector<Record> rows = {});

  const std::string& name() const { return name_; }
  void rename(std::string name) { name_ = std::move(name); }

  // The header row's texts in order; empty names and repeated names included.
  const std::vector<std::string>& columns() const { return columns_; }
  // Replaces the columns and the records (the schema change that redefines a table).
  void redefine(std::vector<std::string> columns, std::vector<Record> rows);
  // Resets columns and records to nothing: the table stays but lists its records as null.
  void drop();
  bool rowsAreNull() const { return rowsNull_; }

  // A number that changes whenever the records change: every mutator below takes a new one.
  // Each change takes a number no table had before, so what a caller derives from a table's
  // records stays true for as long as that same table object shows the version it was derived
  // from.
  uint64_t version() const { return version_; }

  // The records in sheet order.
  const std::vector<Record>& rows() const { return rows_; }
  size_t size() const { return rows_.size(); }
  const Record& at(size_t position) const { return rows_[position]; }

  // The first column's name, or the empty name for a table without columns.
  std::string_view idColumn() const;
  // The rightmost position of a column name, or -1 when no column has that name.
  long position(std::string_view name) const;
  // The distinct column names in ascending byte order, each with its rightmost position.
  std::span<const std::pair<std::string, size_t>> sortedColumns() const { return sorted_; }

  // The position of the first record whose ID value has exactly the text form id (an integer 7
  // is found by "7", not "07"; a record without the ID key by "<nil>"), or -1.
  long findByID(std::string_view id) const;

  // Appends a record made of the members. Without a member for the ID column (when the table
  // has one), the record gets the automatic ID: one more than the largest integer ID, 1 in a
  // table without one. Errors: a named ID another record holds (conflict), a full worksheet
  // (conflict), a value a cell cannot hold (invalid input); nothing changes then.
  Result<size_t> insert(Object members);
  // Merges the members into the record at position: each sets the key of its name. No members
  // is no change. Errors: an ID another record holds (conflict), a value a cell cannot hold
  // (invalid input); nothing changes then.
  Status update(size_t position, Object members);
  // The same for every record that matches, in order; gives their positions. Errors as update,
  // and an ID that would then be held by more than one record; nothing changes then.
  using Match = std::function<bool(const Record&)>;
  Result<std::vector<size_t>> updateWhere(const Match& match, const Object& members);
  // Removes the record at position, keeping the order of the others.
  void erase(size_t position);
  // Removes every record that matches, keeping the order of the others; gives their number.
  size_t eraseWhere(const Match& match);

  // The records changed since the table had the given version, when that is the version the
  // changes were last restarted at and they are still known (not too many, the columns the
  // same); nullptr otherwise.
  const xlsx::RecordChanges* changesSince(uint64_t version) const;
  // Starts noting changes afresh at the current version (its sheet holds it now).
  void restartChanges();

 private:
  void index();
  void touch();
  void noteChanged(size_t position);
  void noteShifted(size_t position);
  Status checkMembers(const Object& members) const;
  // Fails when a record other than the one at position (npos: any) holds the ID text form id.
  Status checkIDFree(std::string_view id, size_t position) const;

  std::string name_;
  std::vector<std::string> columns_;
  std::vector<Record> rows_;
  bool rowsNull_ = false;
  uint64_t version_ = 0;
  xlsx::RecordChanges changes_;
  uint64_t changesBase_ = 0;
  bool changesKnown_ = true;
  std::vector<std::pair<std::string, size_t>> sorted_;
  mutable IDIndex ids_;
};

template <class OnColumn, class OnExtra>
void Record::forEachMember(const Table& table, OnColumn&& onColumn, OnExtra&& onExtra) const {
  const auto columns = table.sortedColumns();
  size_t column = 0;
  const Object& members = extra();
  auto extra = members.begin();
  while (column < columns.size() || extra != members.end()) {
    const bool takeColumn =
        extra == members.end() || (column < columns.size() && columns[column].first < extra->first);
    if (takeColumn) {
      if (const Value* v = slot(columns[column].second)) onColumn(column, *v);
      ++column;
    } else {
      onExtra(std::string_view(extra->first), extra->second);
      ++extra;
    }
  }
}

template <class Visit>
void Record::forEachColumnValue(Visit&& visit) const {
  const Sparse* sparse = isSparse() ? &*rare_->sparse : nullptr;
  for (size_t k = 0; k < slots_.size(); ++k) {
    const size_t i = sparse != nullptr ? sparse->positions[k] : k;
    if (sparse == nullptr && isAbsent(i)) continue;
    visit(i, slots_[k]);
  }
}

template <class Visit>
void Record::forEachMember(const Table& table, Visit&& visit) const {
  const auto columns = table.sortedColumns();
  forEachMember(
      table,
      [&](size_t column, const Value& v) { visit(std::string_view(columns[column].first), v); },
      [&](std::string_view name, const Value& v) { visit(name, v); });
}

}  // namespace gridmill::excel
