/*
 * Engine's schema operations. A sheet is an entry of tables_ under its name, created with the
 * single column ID, while a table is that entry's contents, so dropping a table empties it in
 * place. Each sheet-level change updates dropped_ and calls forgetStored for every name it
 * touches.
 */
#include "excel/engine.h"
#include "text/text.h"

namespace gridmill::excel {

Status Engine::createSheet(const std::string& name) {
  if (tables_.contains(name))
    return fail(ErrorKind::Conflict, "sheet " + text::quote(name) + " already exists");
  tables_.emplace(name, Table(name, {"ID"}));
  dropped_.erase(name);
  forgetStored(name);
  return {};
}

Status Engine::dropSheet(const std::string& name) {
  const auto it = tables_.find(name);
  if (it == tables_.end())
    return fail(ErrorKind::NotFound, "sheet " + text::quote(name) + " not found");
  tables_.erase(it);
  dropped_.insert(name);
  forgetStored(name);
  return {};
}

Status Engine::createTable(const std::string& name, std::vector<std::string> columns,
                           std::vector<Record> records) {
  Table* table = getTable(name);
  if (!table) return fail(ErrorKind::NotFound, "sheet " + text::quote(name) + " not found");
  // Names are checked before redefine, so a refused name leaves the old columns and records.
  if (auto fits = checkColumnNames(columns); !fits) return fits;
  table->redefine(std::move(columns), std::move(records));
  return {};
}

Status Engine::dropTable(const std::string& name) {
  Table* table = getTable(name);
  if (!table) return fail(ErrorKind::NotFound, "table " + text::quote(name) + " not found");
  // The Table stays in tables_ with no columns and no records, so the sheet still exists.
  table->drop();
  return {};
}

void Engine::renameTable(const std::string& from, const std::string& to) {
  if (from == to) return;
  auto node = tables_.extract(from);
  if (node.empty()) return;
  node.key() = to;
  node.mapped().rename(to);
  // Any sheet already named to is erased first, so the moved node always goes in and replaces it.
  tables_.erase(to);
  tables_.insert(std::move(node));
  dropped_.erase(to);
  // Neither sheet holds this table under its new name.
  forgetStored(from);
  forgetStored(to);
}

}  // namespace gridmill::excel
