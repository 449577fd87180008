// Micro-benchmarks of the workbook: the reader (package open and the rows of the people sheet as
// displayed texts) and the write-back (Engine::flush after one changed record) on the workbooks
// that bench/run.sh generates into bench/data/ (bench/gen_workbooks.py; a missing file skips the
// benchmark with a message).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "excel/engine.h"
#include "xlsx/workbook.h"

namespace {

using namespace gridmill;

std::string dataFile(const char* name) { return std::string(GRIDMILL_BENCH_DATA "/") + name; }

bool skipWhenMissing(benchmark::State& state, const std::string& path) {
  if (std::filesystem::exists(path)) return false;
  state.SkipWithError(("missing " + path + ": run bench/run.sh once to generate it").c_str());
  return true;
}

void bmOpenPackage(benchmark::State& state, const char* name) {
  const std::string path = dataFile(name);
  if (skipWhenMissing(state, path)) return;
  for (auto _ : state) {
    auto workbook = xlsx::Workbook::open(path);
    benchmark::DoNotOptimize(workbook);
  }
}
BENCHMARK_CAPTURE(bmOpenPackage, people_10k, "people-10000.xlsx")->Unit(benchmark::kMillisecond);

// The people sheet's rows as texts, on an open package (inflate, scan, number formats).
void bmReadSheet(benchmark::State& state, const char* name) {
  const std::string path = dataFile(name);
  if (skipWhenMissing(state, path)) return;
  auto workbook = xlsx::Workbook::open(path);
  if (!workbook) {
    state.SkipWithError(workbook.error().message().c_str());
    return;
  }
  size_t cells = 0;
  for (auto _ : state) {
    cells = 0;
    auto read = workbook->visitRows(
        "people", [&](size_t, std::span<const std::string_view> row) { cells += row.size(); });
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells));
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK_CAPTURE(bmReadSheet, people_10k_styled, "people-10000.xlsx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bmReadSheet, people_100k_unstyled, "people-100000-unstyled.xlsx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bmReadSheet, people_100k_styled, "people-100000.xlsx")
    ->Unit(benchmark::kMillisecond);

// Engine::Open: reading every sheet into tables (inferValue per cell).
void bmEngineOpen(benchmark::State& state, const char* name) {
  const std::string path = dataFile(name);
  if (skipWhenMissing(state, path)) return;
  for (auto _ : state) {
    auto engine = excel::Engine::open(path);
    benchmark::DoNotOptimize(engine);
  }
}
BENCHMARK_CAPTURE(bmEngineOpen, people_1k, "people-1000.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bmEngineOpen, people_10k, "people-10000.xlsx")->Unit(benchmark::kMillisecond);

// One write-back of a small workbook after one changed record, on a scratch copy.
void bmFlush(benchmark::State& state, const char* name) {
  const std::string source = dataFile(name);
  if (skipWhenMissing(state, source)) return;
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("gridmill-micro-" + std::string(name));
  std::filesystem::copy_file(source, scratch, std::filesystem::copy_options::overwrite_existing);
  auto engine = excel::Engine::open(scratch.string());
  std::optional<excel::EngineLock> lock;
  if (engine) lock.emplace(**engine);
  excel::Table* people = engine ? (*engine)->getTable("people") : nullptr;
  const long score = people != nullptr ? people->position("score") : -1;
  if (score < 0) {
    state.SkipWithError("no people table with a score column");
    return;
  }
  double value = 0.25;
  for (auto _ : state) {
    if (!people->update(people->size() / 2, {{"score", Value(value += 1)}})) {
      state.SkipWithError("the score could not be changed");
      break;
    }
    if (auto flushed = (*engine)->flush(); !flushed) {
      state.SkipWithError(flushed.error().message().c_str());
      break;
    }
  }
  std::filesystem::remove(scratch);
}
BENCHMARK_CAPTURE(bmFlush, people_1k, "people-1000.xlsx")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
