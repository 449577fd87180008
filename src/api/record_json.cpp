#include "api/record_json.h"

#include <algorithm>

namespace gridmill::api {

namespace {

// How many records a listing encodes before it sizes its buffer for the whole table.
constexpr size_t kSampleRecords = 16;

std::string encodedKey(std::string_view name) {
  std::string key;
  json::appendString(key, name);
  key += ':';
  return key;
}

}  // namespace

RecordWriter::RecordWriter(const excel::Table& table, json::Writer& out)
    : table_(table), out_(out) {
  const auto columns = table.sortedColumns();
  keys_.reserve(columns.size());
  for (const auto& column : columns) keys_.push_back(encodedKey(column.first));
}

RecordWriter::RecordWriter(const excel::Table& table, json::Writer& out,
                           std::span<const std::string> names)
    : table_(table), out_(out), projected_(true) {
  keys_.reserve(names.size());
  fields_.reserve(names.size());
  for (const std::string& name : names) {
    keys_.push_back(encodedKey(name));
    fields_.emplace_back(table, name);
  }
}

void RecordWriter::write(const excel::Record& record) {
  out_.raw('{');
  first_ = true;
  if (projected_) {
    writeProjected(record);
  } else {
    writeWhole(record);
  }
  out_.raw('}');
}

void RecordWriter::put(std::string_view key, const Value& value) {
  if (!first_) out_.raw(',');
  first_ = false;
  out_.raw(key);
  out_.value(value);
}

void RecordWriter::putName(std::string_view name, const Value& value) {
  if (!first_) out_.raw(',');
  first_ = false;
  out_.string(name);
  out_.raw(':');
  out_.value(value);
}

void RecordWriter::writeWhole(const excel::Record& record) {
  record.forEachMember(
      table_, [this](size_t column, const Value& v) { put(keys_[column], v); },
      [this](std::string_view name, const Value& v) { putName(name, v); });
}

void RecordWriter::writeProjected(const excel::Record& record) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (const Value* v = fields_[i].of(record)) put(keys_[i], *v);
  }
}

std::string encodeRecord(const excel::Table& table, const excel::Record& record) {
  std::string out;
  json::Writer writer(out);
  RecordWriter(table, writer).write(record);
  writer.finish();
  return out;
}

std::string encodeRecordList(const excel::Table& table) {
  if (table.rowsAreNull()) return "null";
  const auto& rows = table.rows();
  std::string out;
  const size_t sample = std::min(rows.size(), kSampleRecords);
  {
    // The first records show how much room the rest need.
    json::Writer writer(out);
    RecordWriter records(table, writer);
    writer.raw('[');
    for (size_t k = 0; k < sample; ++k) {
      if (k > 0) writer.raw(',');
      records.write(rows[k]);
    }
    writer.finish();
  }
  if (sample < rows.size()) {
    // Room for the rest at the size of the records so far, with a margin, taken at once so that
    // the text is not copied again as it grows.
    const size_t perRecord = out.size() / sample + 1;
    json::Writer writer(out);
    RecordWriter records(table, writer);
    writer.room(perRecord * (rows.size() - sample) * 5 / 4);
    for (size_t k = sample; k < rows.size(); ++k) {
      writer.raw(',');
      records.write(rows[k]);
    }
    writer.finish();
  }
  out += ']';
  return out;
}

}  // namespace gridmill::api
