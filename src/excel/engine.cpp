#include "excel/engine.h"

#include <algorithm>
#include <iterator>

#include "text/text.h"
#include "xlsx/sheet_name.h"

namespace gridmill::excel {

namespace {

// Builds a table from rows that come in stretches: row 0 makes the table, and each stretch's
// records gather apart until they are joined in order.
class TableBuilder final : public xlsx::RowStretches {
 public:
  explicit TableBuilder(const std::string& sheet) : sheet_(sheet) {}

  void start(size_t count) override {
    columns_.reset();
    stretches_.assign(count, {});
  }

  void row(size_t stretch, size_t index, std::span<const std::string_view> cells) override {
    if (index == 0) {
      columns_.emplace(cells.begin(), cells.end());
      return;
    }
    stretches_[stretch].records.push_back(Record::fromCells(columns_->size(), cells));
  }

  // The table, or nothing for a sheet without records.
  std::optional<Table> finish() {
    size_t count = 0;
    for (const Stretch& s : stretches_) count += s.records.size();
    // A header row alone makes no table.
    if (!columns_ || count == 0) return std::nullopt;
    std::vector<Record> rows = std::move(stretches_.front().records);
    rows.reserve(count);
    for (size_t k = 1; k < stretches_.size(); ++k) {
      std::vector<Record>& records = stretches_[k].records;
      std::move(records.begin(), records.end(), std::back_inserter(rows));
    }
    return Table(sheet_, std::move(*columns_), std::move(rows));
  }

 private:
  // A stretch's records, a cache line apart from the others', to which other threads add.
  struct alignas(64) Stretch {
    std::vector<Record> records;
  };
  const std::string& sheet_;
  std::optional<std::vector<std::string>> columns_;
  std::vector<Stretch> stretches_;
};

}  // namespace

Result<std::optional<Table>> readTable(xlsx::Workbook& workbook, const std::string& sheet,
                                       const xlsx::StretchPlan& plan) {
  TableBuilder builder(sheet);
  if (auto read = workbook.visitRows(sheet, builder, plan); !read) return fail(read.error());
  return builder.finish();
}

Result<std::unique_ptr<Engine>> Engine::open(const std::string& path, os::FileSystem& fs) {
  auto workbook = xlsx::Workbook::open(path, fs);
  if (!workbook) return fail(workbook.error().wrap("open xlsx: "));
  std::unique_ptr<Engine> engine(new Engine(path, fs));
  // Nobody else can reach the engine yet; the lock only tells the analysis so.
  const EngineLock lock(*engine);
  for (const std::string& sheet : workbook->sheetNames()) {
    auto table = readTable(*workbook, sheet);
    if (!table) return fail(table.error().wrap("read sheet " + text::quote(sheet) + ": "));
    if (!*table) continue;
    const auto [at, added] = engine->tables_.emplace(sheet, std::move(**table));
    // What a table was read from is what its sheet holds.
    if (added) engine->stored_[sheet] = at->second.version();
  }
  if (engine->tables_.empty()) return fail("no tables found in " + path);
  // The largest sheet's inflated XML is no use to a write-back that may never come.
  workbook->releaseReadBuffers();
  engine->workbook_.emplace(std::move(*workbook));
  return engine;
}

Table* Engine::getTable(std::string_view name) {
  const auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

std::vector<std::string> Engine::listTables() const {
  std::vector<std::string> names;
  names.reserve(tables_.size());
  for (const auto& [name, table] : tables_) names.push_back(name);
  return names;
}

std::string Engine::idColumn(std::string_view name) const {
  const auto it = tables_.find(name);
  return it == tables_.end() ? std::string() : std::string(it->second.idColumn());
}

std::optional<std::string> Engine::sheetNamedLike(std::string_view name) const {
  if (!workbook_) return std::nullopt;
  for (const std::string& sheet : workbook_->sheetNames()) {
    if (xlsx::sameSheetName(sheet, name)) return sheet;
  }
  return std::nullopt;
}

}  // namespace gridmill::excel
