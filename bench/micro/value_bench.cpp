// Micro-benchmarks of the value rules that run once per cell or per record: inferValue types every
// cell of a load, the text form and its matcher serve every ID lookup and WHERE comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/text_form_match.h"
#include "core/value.h"

namespace {

using gridmill::Value;

// Cell texts as a people sheet yields them: integers, two-decimal floats, names, e-mail
// addresses, dates already rendered, yes/no.
const std::vector<std::string>& cellTexts() {
  static const std::vector<std::string> kTexts = {
      "48213", "Grace Novak", "grace.novak48213@example.com", "37", "61.29", "2021-07-14", "yes",
  };
  return kTexts;
}

void bmInferValue(benchmark::State& state, std::string text) {
  for (auto _ : state) {
    Value v = gridmill::inferValue(text);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK_CAPTURE(bmInferValue, integer, std::string("48213"));
BENCHMARK_CAPTURE(bmInferValue, float, std::string("61.29"));
BENCHMARK_CAPTURE(bmInferValue, text, std::string("grace.novak48213@example.com"));
BENCHMARK_CAPTURE(bmInferValue, date_text, std::string("2021-07-14"));
BENCHMARK_CAPTURE(bmInferValue, hex_float, std::string("0x1.8p3"));

// One row of seven cells, the unit of a load.
void bmInferRow(benchmark::State& state) {
  const auto& texts = cellTexts();
  for (auto _ : state) {
    for (const std::string& t : texts) {
      Value v = gridmill::inferValue(t);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(bmInferRow);

void bmTextForm(benchmark::State& state, Value v) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    gridmill::appendTextForm(out, v);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK_CAPTURE(bmTextForm, integer, Value(int64_t{48213}));
BENCHMARK_CAPTURE(bmTextForm, float, Value(61.29));
BENCHMARK_CAPTURE(bmTextForm, big_float, Value(1e6));
BENCHMARK_CAPTURE(bmTextForm, text, Value("grace.novak48213@example.com"));

// A WHERE comparison over 100,000 values that mostly do not match, as a SELECT scans a table.
void bmTextFormMatchScan(benchmark::State& state) {
  std::vector<Value> column;
  column.reserve(100'000);
  for (int64_t i = 1; i <= 100'000; ++i) column.emplace_back(i);
  const gridmill::TextFormMatch match("50000");
  for (auto _ : state) {
    int64_t hits = 0;
    for (const Value& v : column) hits += match.matches(v) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(column.size()));
}
BENCHMARK(bmTextFormMatchScan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
