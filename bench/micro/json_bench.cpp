// Micro-benchmarks of the JSON layer: encoding the record list of a 100,000-record table of 7
// members (the body of the largest listing, which must leave most of an 80 ms budget to HTTP),
// and decoding request bodies.
// Built with the project (bench/CMakeLists.txt): ninja -C BUILD micro_json
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace {

using gridmill::List;
using gridmill::Object;
using gridmill::Value;

constexpr int kRecords = 100'000;

// A table as the workbook gives it: integers, floats, texts and the occasional empty cell.
Value makeRecords(int count) {
  List records;
  records.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Object record;
    record["id"] = Value(i + 1);
    record["name"] = Value("Person " + std::to_string(i));
    record["email"] = Value("person" + std::to_string(i) + "@example.com");
    record["city"] = Value(i % 10 == 0 ? "Caf\u00e9 & Bar" : "Springfield");
    record["age"] = Value(18 + i % 60);
    record["score"] = Value(i * 0.37 + 0.5);
    record["note"] = i % 7 == 0 ? Value() : Value("line one\nline two <b>");
    records.push_back(Value(std::move(record)));
  }
  return Value(std::move(records));
}

void bmEncodeRecordList(benchmark::State& state) {
  const Value records = makeRecords(kRecords);
  std::string out;
  for (auto _ : state) {
    out.clear();  // keeps the capacity, as a reused reply buffer would
    gridmill::json::write(out, records);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(out.size()));
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(bmEncodeRecordList)->Unit(benchmark::kMillisecond);

// The same list from records stored as one slot per column, written piece by piece through
// Writer with the member names in ascending order computed once: the way a table's records can
// be encoded without building a Value per record.
void bmStreamRecordList(benchmark::State& state) {
  const Value records = makeRecords(kRecords);
  std::vector<std::string> names;
  for (const auto& [name, value] : records.asList().front().asObject()) names.push_back(name);
  std::vector<std::string> keys;  // "\"name\":" for each column, encoded once
  for (const std::string& name : names) {
    std::string key;
    gridmill::json::appendString(key, name);
    keys.push_back(key + ":");
  }
  std::vector<std::vector<Value>> rows;
  for (const Value& record : records.asList()) {
    std::vector<Value> slots;
    for (const auto& [name, value] : record.asObject()) slots.push_back(value);
    rows.push_back(std::move(slots));
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    gridmill::json::Writer writer(out);
    writer.raw('[');
    for (size_t r = 0; r < rows.size(); ++r) {
      if (r > 0) writer.raw(',');
      writer.raw('{');
      for (size_t c = 0; c < keys.size(); ++c) {
        if (c > 0) writer.raw(',');
        writer.raw(keys[c]);
        writer.value(rows[r][c]);
      }
      writer.raw('}');
    }
    writer.raw(']');
    writer.finish();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(out.size()));
}
BENCHMARK(bmStreamRecordList)->Unit(benchmark::kMillisecond);

void bmEncodeRecordListFresh(benchmark::State& state) {
  const Value records = makeRecords(kRecords);
  for (auto _ : state) {
    std::string out = gridmill::json::encode(records);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(bmEncodeRecordListFresh)->Unit(benchmark::kMillisecond);

void bmEncodeIndented(benchmark::State& state) {
  const Value records = makeRecords(1'000);
  gridmill::json::WriteOptions options;
  options.indent = 2;
  std::string out;
  for (auto _ : state) {
    out.clear();
    gridmill::json::write(out, records, options);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(bmEncodeIndented)->Unit(benchmark::kMicrosecond);

void bmDecodeRecord(benchmark::State& state) {
  const std::string body =
      R"({"id":101,"name":"Eve Example","email":"eve@example.com","city":"Springfield",)"
      R"("age":37,"score":12.5,"note":null})";
  for (auto _ : state) {
    auto value = gridmill::json::decode(body);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(bmDecodeRecord);

void bmDecodeRecordList(benchmark::State& state) {
  const std::string body = gridmill::json::encode(makeRecords(kRecords));
  for (auto _ : state) {
    auto value = gridmill::json::decode(body);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}
BENCHMARK(bmDecodeRecordList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
