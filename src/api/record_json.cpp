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

RecordWriter::RecordWriter(const excel::Table& table, json::Writer& out) : out_(out) {
  const auto columns = table.sortedColumns();
  members_.reserve(columns.size());
  for (const auto& [name, position] : columns) {
    members_.push_back({name, static_cast<long>(position), encodedKey(name)});
  }
}

RecordWriter::RecordWriter(const excel::Table& table, json::Writer& out,
                           std::span<const std::string> names)
    : out_(out), projected_(true) {
  members_.reserve(names.size());
  for (const std::string& name : names) {
    members_.push_back({name, table.position(name), encodedKey(name)});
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

// The column slots merged with the side map, in byte order of the names (as
// Record::forEachMember walks them).
void RecordWriter::writeWhole(const excel::Record& record) {
  const Object& extra = record.extra();
  auto column = members_.begin();
  auto side = extra.begin();
  while (column != members_.end() || side != extra.end()) {
    const bool takeColumn =
        side == extra.end() || (column != members_.end() && column->name < side->first);
    if (takeColumn) {
      if (const Value* v = record.slot(static_cast<size_t>(column->position))) put(column->key, *v);
      ++column;
    } else {
      putName(side->first, side->second);
      ++side;
    }
  }
}

void RecordWriter::writeProjected(const excel::Record& record) {
  for (const member& m : members_) {
    const Value* v = nullptr;
    if (m.position >= 0) {
      v = record.slot(static_cast<size_t>(m.position));
    } else if (const auto it = record.extra().find(m.name); it != record.extra().end()) {
      v = &it->second;
    }
    if (v != nullptr) put(m.key, *v);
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
  const auto& rows = table.Rows();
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
