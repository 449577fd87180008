// Record JSON: records encoded straight from the engine's records, members in ascending byte
// order of their names, without building a map per record. The record endpoints and the SQL
// results share it, so a record reads the same through every endpoint: a float JSON cannot hold
// (not-a-number, an infinity) comes out as the string "NaN", "+Inf" or "-Inf", never as a lost
// body. A listing of a large table is one reserved string filled record by record, each column's
// name encoded once per listing.
// Thread-safety: pure functions over the records they are given; the caller holds the engine lock
// while they read the records. One RecordWriter, one thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "excel/table.h"
#include "json/writer.h"

namespace gridmill::api {

// Writes records of one table as JSON objects through a json::Writer. The members to show are
// worked out once, each with its name already encoded as `"name":`.
class RecordWriter {
 public:
  // Whole records: the table's columns that a record holds merged with its keys that are no
  // column.
  RecordWriter(const excel::Table& table, json::Writer& out);
  // Projected records: only the listed names that a record holds, null values included. The names
  // are distinct and in ascending byte order; they must outlive the writer.
  RecordWriter(const excel::Table& table, json::Writer& out, std::span<const std::string> names);

  void write(const excel::Record& record);

 private:
  void writeWhole(const excel::Record& record);
  void writeProjected(const excel::Record& record);
  // Writes one member; key is the encoded `"name":`.
  void put(std::string_view key, const Value& value);
  // Writes one member whose name has not been encoded yet.
  void putName(std::string_view name, const Value& value);

  const excel::Table& table_;
  json::Writer& out_;
  bool projected_ = false;
  // The encoded `"name":` of each member a record may show: the table's sorted columns, or the
  // listed names, each read through its field.
  std::vector<std::string> keys_;
  std::vector<excel::Field> fields_;
  bool first_ = true;  // no member written yet in the current record
};

// The record body of one record: the table's columns that the record holds merged with its keys
// that are no column.
std::string encodeRecord(const excel::Table& table, const excel::Record& record);

// The record list body of a table: an array of its records in table order, or null for a table
// whose records were reset to nothing (dropped).
std::string encodeRecordList(const excel::Table& table);

}  // namespace gridmill::api
