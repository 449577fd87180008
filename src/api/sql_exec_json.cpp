#include "api/sql_exec_json.h"

#include <cstdint>

#include "api/record_json.h"
#include "json/writer.h"

namespace gridmill::api {

namespace {

void writeRecords(json::Writer& out, RecordWriter& records, const SQLResult& result) {
  if (result.shape == SQLResult::Shape::Record) {
    // The executor gives exactly one record for this shape; null keeps the body JSON regardless.
    if (result.records.empty()) {
      out.raw("null");
    } else {
      records.write(*result.records.front());
    }
    return;
  }
  out.raw('[');
  for (size_t i = 0; i < result.records.size(); ++i) {
    if (i > 0) out.raw(',');
    records.write(*result.records[i]);
  }
  out.raw(']');
}

}  // namespace

std::string encodeResult(const SQLResult& result) {
  std::string text;
  json::Writer out(text);
  if (result.shape == SQLResult::Shape::Deleted) {
    out.raw("{\"deleted\":");
    out.integer(static_cast<int64_t>(result.deleted));
    out.raw('}');
  } else if (result.projected) {
    RecordWriter records(*result.table, out, result.columns);
    writeRecords(out, records, result);
  } else {
    RecordWriter records(*result.table, out);
    writeRecords(out, records, result);
  }
  out.finish();
  return text;
}

}  // namespace gridmill::api
