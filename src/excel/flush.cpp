#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "excel/engine.h"
#include "xlsx/sheet_name.h"

namespace gridmill::excel {

namespace {

// The record source the writer pulls rows from: every column position has its own slot.
xlsx::TableContent contentOf(const Table& table) {
  xlsx::TableContent content;
  content.header = table.Columns();
  content.recordCount = table.Rows().size();
  content.record = [&table](size_t k, std::span<const Value*> cells) {
    const Record& record = table.Rows()[k];
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = record.slot(i);
  };
  return content;
}

}  // namespace

Result<bool> Engine::reopenWorkbook() {
  if (workbook_) {
    auto reopened = workbook_->reopenIfChanged();
    if (!reopened) {
      workbook_.reset();
      return fail(reopened.error().wrap("open for flush: "));
    }
    return *reopened;
  }
  auto workbook = xlsx::Workbook::open(filePath_, *fs_);
  if (!workbook) return fail(workbook.error().wrap("open for flush: "));
  workbook_.emplace(std::move(*workbook));
  return true;
}

bool Engine::sheetHolds(std::string_view name, const Table& table) const {
  const auto it = stored_.find(name);
  return it != stored_.end() && it->second == table.version();
}

void Engine::forgetStored(std::string_view name) {
  if (const auto it = stored_.find(name); it != stored_.end()) stored_.erase(it);
}

Status Engine::Flush() {
  const auto reread = reopenWorkbook();
  if (!reread) return fail(reread.error());
  // A file changed from outside holds nothing we can vouch for: every table is written.
  if (*reread) stored_.clear();
  xlsx::Workbook& workbook = *workbook_;

  // Adoption: sheets added from outside since the load become tables.
  const std::vector<std::string> sheets = workbook.sheetNames();
  for (const std::string& sheet : sheets) {
    if (Tables.contains(sheet) || dropped_.contains(sheet)) continue;
    auto table = readTable(workbook, sheet);
    if (table && *table) Tables.emplace(sheet, std::move(**table));
  }

  // Deletion of the sheets of dropped tables; the workbook keeps at least one sheet.
  for (const std::string& sheet : std::vector<std::string>(workbook.sheetNames())) {
    if (!dropped_.contains(sheet) || Tables.contains(sheet)) continue;
    if (auto deleted = workbook.deleteSheet(sheet); deleted && *deleted) {
      dropped_.erase(sheet);
      forgetStored(sheet);
    }
  }

  // The versions this write-back puts into sheets; they count as stored once the save succeeded.
  std::vector<std::pair<std::string_view, uint64_t>> written;
  for (const auto& [name, table] : Tables) {
    // A name the workbook cannot hold stays in memory only; a sheet whose name differs only in
    // letter case belongs to another table and is never written into.
    if (!xlsx::checkSheetName(name)) continue;
    if (!workbook.hasSheet(name)) {
      if (auto created = workbook.createSheet(name); !created || !*created) continue;
    } else if (sheetHolds(name, table)) {
      continue;
    }
    if (workbook.writeTable(name, contentOf(table))) written.emplace_back(name, table.version());
  }
  if (auto saved = workbook.save(); !saved) return saved;
  for (const auto& [name, version] : written) stored_.insert_or_assign(std::string(name), version);
  return {};
}

}  // namespace gridmill::excel
