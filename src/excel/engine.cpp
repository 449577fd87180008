#include "excel/engine.h"

#include "text/text.h"
#include "xlsx/sheet_name.h"

namespace gridmill::excel {

Result<std::optional<Table>> readTable(xlsx::Workbook& workbook, const std::string& sheet) {
  std::optional<Table> table;
  const Status read =
      workbook.visitRows(sheet, [&](size_t row, std::span<const std::string_view> cells) {
        if (row == 0) {
          table.emplace(sheet, std::vector<std::string>(cells.begin(), cells.end()));
          return;
        }
        const size_t width = table->Columns().size();
        Record record(width);
        for (size_t i = 0; i < width && i < cells.size(); ++i) {
          record.mutableSlot(i) = inferValue(cells[i]);
        }
        table->Rows().push_back(std::move(record));
      });
  if (!read) return fail(read.error());
  // A header row alone makes no table.
  if (!table || table->Rows().empty()) return std::optional<Table>();
  return table;
}

Result<std::unique_ptr<Engine>> Engine::Open(const std::string& path, os::FileSystem& fs) {
  auto workbook = xlsx::Workbook::open(path, fs);
  if (!workbook) return fail(workbook.error().wrap("open xlsx: "));
  std::unique_ptr<Engine> engine(new Engine(path, fs));
  for (const std::string& sheet : workbook->sheetNames()) {
    auto table = readTable(*workbook, sheet);
    if (!table) return fail(table.error().wrap("read sheet " + text::quote(sheet) + ": "));
    if (!*table) continue;
    const auto [at, added] = engine->Tables.emplace(sheet, std::move(**table));
    // What a table was read from is what its sheet holds.
    if (added) engine->stored_[sheet] = at->second.version();
  }
  if (engine->Tables.empty()) return fail("no tables found in " + path);
  engine->workbook_.emplace(std::move(*workbook));
  return engine;
}

Table* Engine::GetTable(std::string_view name) {
  const auto it = Tables.find(name);
  return it == Tables.end() ? nullptr : &it->second;
}

std::vector<std::string> Engine::ListTables() const {
  std::vector<std::string> names;
  names.reserve(Tables.size());
  for (const auto& [name, table] : Tables) names.push_back(name);
  return names;
}

std::string Engine::IDColumn(std::string_view name) const {
  const auto it = Tables.find(name);
  return it == Tables.end() ? std::string() : std::string(it->second.idColumn());
}

std::optional<std::string> Engine::sheetNamedLike(std::string_view name) const {
  if (!workbook_) return std::nullopt;
  for (const std::string& sheet : workbook_->sheetNames()) {
    if (xlsx::sameSheetName(sheet, name)) return sheet;
  }
  return std::nullopt;
}

}  // namespace gridmill::excel
