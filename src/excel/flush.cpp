#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "excel/engine.h"
#include "text/text.h"
#include "xlsx/sheet_name.h"

namespace gridmill::excel {

xlsx::TableContent contentOf(const Table& table) {
  xlsx::TableContent content;
  content.header = table.columns();
  content.recordCount = table.size();
  content.record = [&table](size_t k, std::span<const Value*> cells) {
    table.at(k).columnValues(cells);
  };
  content.cells = [&table](size_t k, const xlsx::CellVisitor& visit) {
    table.at(k).forEachColumnValue(visit);
  };
  return content;
}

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

Status Engine::flush() {
  const auto reread = reopenWorkbook();
  if (!reread) return fail(reread.error().as(ErrorKind::Storage));
  // A file changed from outside holds nothing we can vouch for: every table is written.
  if (*reread) stored_.clear();
  xlsx::Workbook& workbook = *workbook_;

  // Adoption: sheets added from outside since the load become tables.
  const std::vector<std::string> sheets = workbook.sheetNames();
  for (const std::string& sheet : sheets) {
    if (tables_.contains(sheet) || dropped_.contains(sheet)) continue;
    auto table = readTable(workbook, sheet);
    if (table && *table) tables_.emplace(sheet, std::move(**table));
  }

  // Deletion of the sheets of dropped tables; the workbook keeps at least one sheet.
  for (const std::string& sheet : std::vector<std::string>(workbook.sheetNames())) {
    if (!dropped_.contains(sheet) || tables_.contains(sheet)) continue;
    if (auto deleted = workbook.deleteSheet(sheet); deleted && *deleted) {
      dropped_.erase(sheet);
      forgetStored(sheet);
    }
  }

  // The versions this write-back puts into sheets; they count as stored once the save succeeded.
  std::vector<std::pair<std::string_view, uint64_t>> written;
  for (const auto& [name, table] : tables_) {
    // A table its sheet already holds needs nothing.
    if (workbook.hasSheet(name) && sheetHolds(name, table)) continue;
    auto stored = storeTable(workbook, name, table);
    if (!stored) return fail(stored.error());
    if (*stored) written.emplace_back(name, table.version());
  }
  if (auto saved = workbook.save(); !saved) return fail(saved.error().as(ErrorKind::Storage));
  for (const auto& [name, version] : written) {
    stored_.insert_or_assign(std::string(name), version);
    if (const auto it = tables_.find(name); it != tables_.end()) it->second.restartChanges();
  }
  return {};
}

Result<bool> Engine::storeTable(xlsx::Workbook& workbook, const std::string& name,
                                const Table& table) {
  const auto failure = [&name](std::string_view step, const Error& cause) {
    return fail(cause.wrap(std::string(step) + text::quote(name) + ": ").as(ErrorKind::Storage));
  };
  if (!workbook.hasSheet(name)) {
    auto created = workbook.createSheet(name);
    if (!created || !*created) {
      // A table without records loses nothing: a name the workbook cannot hold, or one that
      // differs only in letter case from another sheet's, keeps it in memory only.
      if (table.size() == 0) return false;
      if (!created) return failure("create sheet ", created.error());
      return failure("create sheet ",
                     Error("the workbook holds a sheet of that name in other letter case"));
    }
  }
  xlsx::TableContent content = contentOf(table);
  // What changed since the sheet last held the table: only those rows are written again.
  if (const auto it = stored_.find(name); it != stored_.end())
    content.changes = table.changesSince(it->second);
  if (auto wrote = workbook.writeTable(name, content); !wrote)
    return failure("write sheet ", wrote.error());
  return true;
}

}  // namespace gridmill::excel
