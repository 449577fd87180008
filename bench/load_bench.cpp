// load_bench: the engine's in-process figures for bench/run.sh, each printed as one JSON line on
// standard output (a failure as {"error": "..."}, exit status 0 so that the run goes on).
//
//   load_bench load PATH          one Engine::Open, cold, as the server's start-up does it: the
//                                 time (wall clock and processor), the record count, the heap the
//                                 tables hold, the resident memory held after the load and the
//                                 process's peak.
//   load_bench flush PATH RUNS [number|text]
//                                 Engine::flush after changing one record (a number, or a new
//                                 text), RUNS times after one warm-up (the file at PATH is
//                                 rewritten: pass a scratch copy).
//   load_bench split PATH RUNS [number|text]
//                                 the same write-back through the workbook layer (tables whose
//                                 sheet holds their version are skipped, as the engine does), its
//                                 time split into serialising the changed sheets, making the
//                                 other changed parts again, compressing, assembling the archive,
//                                 writing the file (meanwhile, on a thread of its own) and the
//                                 fsyncs.
#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "excel/engine.h"
#include "json/writer.h"
#include "os/file_system.h"
#include "os/huge_page_heap.h"
#include "xlsx/workbook.h"

namespace {

using namespace gridmill;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;
// The record that every write-back changes: one in the middle of the people sheet. Either its
// score gets a number it never held, or its e-mail address a text that no cell held before, so
// that the shared strings change too.
constexpr std::string_view kChangedTable = "people";
enum class Change { Number, Text };

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of the whole process so far: on a shared machine it moves less with the
// other users' load than the wall-clock time does.
double processorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMiB;
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;  // ru_maxrss is in KiB
}

double heapInUseMiB() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / kMiB;
}

void printError(std::string_view message) {
  std::string line = R"({"error":)";
  json::appendString(line, message);
  line += "}\n";
  std::fputs(line.c_str(), stdout);
}

std::string samplesJSON(const std::vector<double>& samples) {
  std::string out = "[";
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i > 0) out += ',';
    json::appendFloat(out, samples[i]);
  }
  return out + "]";
}

size_t recordCount(excel::Engine& engine) {
  const excel::EngineLock lock(engine);
  size_t count = 0;
  for (const auto& [name, table] : engine.tables()) count += table.size();
  return count;
}

int measureLoad(const std::string& path) {
  const double heapBefore = heapInUseMiB();
  const double residentBefore = residentMiB();
  const double processorBefore = processorSeconds();
  const auto start = Clock::now();
  auto engine = excel::Engine::open(path);
  const double seconds = secondsSince(start);
  const double processor = processorSeconds() - processorBefore;
  if (!engine) {
    printError(engine.error().message());
    return 0;
  }
  fmt::print(R"({{"seconds":{},"cpu_seconds":{},"records":{},"heap_mb":{:.1f},)"
             R"("rss_held_mb":{:.1f},"peak_rss_mb":{:.1f}}})"
             "\n",
             seconds, processor, recordCount(**engine), heapInUseMiB() - heapBefore,
             residentMiB() - residentBefore, peakResidentMiB());
  return 0;
}

// Changes the middle record's score or e-mail address to a value it never held before.
Status changeOneRecord(excel::Table& table, Change change, int iteration) {
  const char* column = change == Change::Number ? "score" : "email";
  if (table.position(column) < 0 || table.size() == 0)
    return fail("no people table with that column");
  return table.update(table.size() / 2,
                      {{column, change == Change::Number
                                    ? Value(1000.25 + iteration)
                                    : Value(fmt::format("changed.{}@example.com", iteration))}});
}

int measureFlush(const std::string& path, int runs, Change change) {
  auto engine = excel::Engine::open(path);
  if (!engine) {
    printError(engine.error().message());
    return 0;
  }
  const excel::EngineLock lock(**engine);
  excel::Table* people = (*engine)->getTable(kChangedTable);
  if (people == nullptr) {
    printError("no people table");
    return 0;
  }
  std::vector<double> samples;
  std::vector<double> processor;
  for (int i = 0; i <= runs; ++i) {
    if (auto changed = changeOneRecord(*people, change, i); !changed) {
      printError(changed.error().message());
      return 0;
    }
    const double processorBefore = processorSeconds();
    const auto start = Clock::now();
    if (auto flushed = (*engine)->flush(); !flushed) {
      printError(flushed.error().message());
      return 0;
    }
    if (i > 0) {  // the first one warms the buffers
      samples.push_back(secondsSince(start));
      processor.push_back(processorSeconds() - processorBefore);
    }
  }
  fmt::print(R"({{"samples":{},"cpu":{}}})"
             "\n",
             samplesJSON(samples), samplesJSON(processor));
  return 0;
}

// The real file system, with the time spent writing the new file and syncing it counted.
class TimedFileSystem : public os::FileSystem {
 public:
  double writing = 0;
  double syncing = 0;

  void reset() { writing = syncing = 0; }

  Status writeAll(int handle, std::string_view data) override {
    const auto start = Clock::now();
    auto written = os::FileSystem::writeAll(handle, data);
    writing += secondsSince(start);
    return written;
  }
  Status sync(int handle) override {
    const auto start = Clock::now();
    auto synced = os::FileSystem::sync(handle);
    syncing += secondsSince(start);
    return synced;
  }
  Status syncDirectory(const std::string& directory) override {
    const auto start = Clock::now();
    auto synced = os::FileSystem::syncDirectory(directory);
    syncing += secondsSince(start);
    return synced;
  }
};

// The phases of a write-back, in order: the tables into their sheets (writeTable), then the
// save's own phases as the workbook reports them (the parts made again, their compression, the
// archive put together) and the file calls timed here.
constexpr const char* kPhases[] = {"serialise", "encode", "compress", "assemble", "write", "fsync"};
using SplitSamples = std::map<std::string, std::vector<double>>;

// As the engine does, a table whose version its sheet already holds is not written again, and a
// table's changes since the version its sheet holds go with it.
using StoredVersions = std::map<std::string, uint64_t>;

Status writeBackOnce(xlsx::Workbook& workbook, std::vector<excel::Table>& tables,
                     StoredVersions& stored, TimedFileSystem& fs, SplitSamples& samples) {
  fs.reset();
  const auto start = Clock::now();
  StoredVersions written;
  for (const excel::Table& table : tables) {
    if (const auto it = stored.find(table.name());
        it != stored.end() && it->second == table.version())
      continue;
    xlsx::TableContent content = excel::contentOf(table);
    if (const auto it = stored.find(table.name()); it != stored.end())
      content.changes = table.changesSince(it->second);
    if (auto wrote = workbook.writeTable(table.name(), content); !wrote) return wrote;
    written[table.name()] = table.version();
  }
  const double serialised = secondsSince(start);
  if (auto saved = workbook.save(); !saved) return saved;
  for (auto& [name, version] : written) stored[name] = version;
  for (excel::Table& table : tables) {
    if (written.contains(table.name())) table.restartChanges();
  }
  const xlsx::SaveTimings& save = workbook.lastSaveTimings();
  samples["total"].push_back(secondsSince(start));
  samples["serialise"].push_back(serialised);
  samples["encode"].push_back(save.encodeMs / 1e3);
  samples["compress"].push_back(save.compressMs / 1e3);
  samples["assemble"].push_back(save.assembleMs / 1e3);
  samples["write"].push_back(fs.writing);
  samples["fsync"].push_back(fs.syncing);
  return {};
}

int measureSplit(const std::string& path, int runs, Change change) {
  TimedFileSystem fs;
  auto workbook = xlsx::Workbook::open(path, fs);
  if (!workbook) {
    printError(workbook.error().message());
    return 0;
  }
  std::vector<excel::Table> tables;
  StoredVersions stored;
  for (const std::string& sheet : workbook->sheetNames()) {
    auto table = excel::readTable(*workbook, sheet);
    if (!table) {
      printError(table.error().message());
      return 0;
    }
    if (!*table) continue;
    stored[sheet] = (*table)->version();
    tables.push_back(std::move(**table));
  }
  excel::Table* people = nullptr;
  for (excel::Table& table : tables) {
    if (table.name() == kChangedTable) people = &table;
  }
  if (people == nullptr) {
    printError("no people table");
    return 0;
  }
  SplitSamples samples;
  for (int i = 0; i <= runs; ++i) {
    if (auto changed = changeOneRecord(*people, change, i); !changed) {
      printError(changed.error().message());
      return 0;
    }
    if (auto written = writeBackOnce(*workbook, tables, stored, fs, samples); !written) {
      printError(written.error().message());
      return 0;
    }
  }
  // The first write-back warmed the buffers; it is left out like the engine's.
  std::string line = R"({"total":)";
  auto measured = [&samples](const std::string& phase) {
    std::vector<double> v = samples[phase];
    v.erase(v.begin());
    return samplesJSON(v);
  };
  line += measured("total");
  for (const char* phase : kPhases) line += fmt::format(R"(,"{}":{})", phase, measured(phase));
  line += "}\n";
  std::fputs(line.c_str(), stdout);
  return 0;
}

int usage() {
  std::fputs(
      "usage: load_bench load PATH | flush PATH RUNS [number|text] |"
      " split PATH RUNS [number|text]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap the server loads into, so that the figures are the server's.
  gridmill::os::restartWithHugePageHeap(argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "load") return measureLoad(args[1]);
  if (args.size() < 3 || args.size() > 4) return usage();
  const Change change = args.size() == 4 && args[3] == "text" ? Change::Text : Change::Number;
  if (args[0] == "flush") return measureFlush(args[1], std::stoi(args[2]), change);
  if (args[0] == "split") return measureSplit(args[1], std::stoi(args[2]), change);
  return usage();
}
