#include "xlsx/workbook.h"

#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "text/text.h"
#include "xlsx/workbook_state.h"

namespace gridmill::xlsx {

namespace {

Status readPart(Package& package, const std::string& part, std::string& out) {
  const Package::Entry* e = package.find(part);
  if (e == nullptr) return fail("part " + part + " is missing");
  return package.read(*e, out);
}

tl::unexpected<Error> damagedPart(const std::string& part, const Error& e) {
  return fail("damaged xml in " + part + ": " + e.message());
}

// Below this, the memory for a sheet is made ready sooner than a thread is started.
constexpr uint64_t kReadyAheadFrom = uint64_t{8} << 20;

// The inflated size of the largest worksheet part, or 0 when none claims a plausible size.
uint64_t largestSheetPart(const WorkbookState& st) {
  uint64_t largest = 0;
  for (const Sheet& s : st.sheets) {
    if (s.kind != SheetKind::Worksheet || s.part.empty()) continue;
    const Package::Entry* e = st.package->find(s.part);
    if (e != nullptr && Package::plausible(*e) && e->size > largest) largest = e->size;
  }
  return largest;
}

}  // namespace

const Sheet* WorkbookState::findSheet(std::string_view name) const {
  for (const Sheet& s : sheets) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

Status loadPackage(WorkbookState& st) {
  st.resetChanges();
  Package& package = *st.package;
  // The workbook part: the package's office document, or where it usually is.
  st.workbookPart.clear();
  if (const Package::Entry* rels = package.find("_rels/.rels")) {
    std::string xml;
    if (auto s = package.read(*rels, xml); !s) return s;
    auto list = parseRelationships(xml, "");
    if (!list) return damagedPart("_rels/.rels", list.error());
    for (const Relationship& r : *list) {
      if (relationshipIs(r.type, "officeDocument") && !r.target.empty() &&
          package.find(r.target) != nullptr) {
        st.workbookPart = package.find(r.target)->name;
        break;
      }
    }
  }
  if (st.workbookPart.empty()) {
    const Package::Entry* e = package.find("xl/workbook.xml");
    if (e == nullptr) return fail("no workbook part in the package");
    st.workbookPart = e->name;
  }

  std::string xml;
  if (auto s = readPart(package, st.workbookPart, xml); !s) return s;
  auto info = parseWorkbookPart(xml);
  if (!info) return damagedPart(st.workbookPart, info.error());
  st.date1904 = info->date1904;

  st.workbookRelationships.clear();
  const std::string relsPart = relationshipsPartOf(st.workbookPart);
  if (const Package::Entry* rels = package.find(relsPart)) {
    if (auto s = package.read(*rels, xml); !s) return s;
    auto list = parseRelationships(xml, st.workbookPart);
    if (!list) return damagedPart(relsPart, list.error());
    st.workbookRelationships = std::move(*list);
  }

  // The first relationship of each identifier that names a target.
  std::unordered_map<std::string_view, const Relationship*> relationshipById;
  for (const Relationship& r : st.workbookRelationships) {
    if (!r.target.empty()) relationshipById.emplace(r.id, &r);
  }
  st.sheets.clear();
  st.names.clear();
  for (const SheetEntry& e : info->sheets) {
    Sheet s;
    s.name = e.name;
    s.relationshipId = e.relationshipId;
    if (const auto found = relationshipById.find(e.relationshipId);
        found != relationshipById.end()) {
      const Relationship& r = *found->second;
      if (const Package::Entry* part = package.find(r.target)) s.part = part->name;
      if (relationshipIs(r.type, "worksheet")) {
        s.kind = SheetKind::Worksheet;
      } else if (relationshipIs(r.type, "chartsheet")) {
        s.kind = SheetKind::Chartsheet;
      }
    }
    st.names.push_back(s.name);
    st.sheets.push_back(std::move(s));
  }

  // While the strings and styles are read, another thread makes ready the memory into which the
  // largest worksheet is inflated next: on virtual machines, fresh memory costs more than the
  // inflating.
  os::LargeBuffer sheetBuffer;
  std::jthread readying;
  const uint64_t largest = largestSheetPart(st);
  if (largest >= kReadyAheadFrom && largest > st.scratch.capacity()) {
    try {
      readying = std::jthread([&sheetBuffer, largest] {
        try {
          sheetBuffer.reserve(static_cast<size_t>(largest));
          sheetBuffer.prefault();
        } catch (const std::bad_alloc&) {
          // Then the sheet's reading asks for the memory itself, and reports what it gets.
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: the memory is made ready as the sheet is inflated.
    }
  }

  st.strings = SharedStrings();
  st.formats = CellFormats();
  st.sharedStringsPart.clear();
  for (const Relationship& r : st.workbookRelationships) {
    if (r.target.empty()) continue;
    const Package::Entry* part = package.find(r.target);
    if (part == nullptr) continue;
    if (relationshipIs(r.type, "sharedStrings")) {
      st.sharedStringsPart = part->name;
      if (auto s = package.read(*part, st.scratch); !s) return s;
      if (auto s = st.strings.parse(st.scratch.view()); !s)
        return damagedPart(part->name, s.error());
    } else if (relationshipIs(r.type, "styles")) {
      if (auto s = package.read(*part, xml); !s) return s;
      auto styles = parseStyles(xml);
      if (!styles) return damagedPart(part->name, styles.error());
      st.formats = CellFormats::build(styles->cellFormatNumberFormats, styles->customCodes);
    }
  }
  if (readying.joinable()) {
    readying.join();
    if (sheetBuffer.capacity() > st.scratch.capacity()) st.scratch = std::move(sheetBuffer);
  }
  return {};
}

Workbook::Workbook(std::unique_ptr<WorkbookState> state) : state_(std::move(state)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Result<Workbook> Workbook::open(const std::string& path, os::FileSystem& fs) {
  auto st = std::make_unique<WorkbookState>();
  st->path = path;
  st->fs = &fs;
  os::LargeBuffer bytes;
  os::FileStatus status;
  if (auto s = fs.readWhole(path, bytes, status); !s) return fail(s.error());
  st->identity = status.identity;
  auto package = Package::open(std::move(bytes));
  if (!package) return fail(package.error());
  st->package.emplace(std::move(*package));
  if (auto s = loadPackage(*st); !s) return fail(s.error());
  return Workbook(std::move(st));
}

Result<Workbook> Workbook::openBytes(std::string_view bytes) {
  auto st = std::make_unique<WorkbookState>();
  st->fs = &os::realFileSystem();
  os::LargeBuffer buffer;
  buffer.append(bytes);
  auto package = Package::open(std::move(buffer));
  if (!package) return fail(package.error());
  st->package.emplace(std::move(*package));
  if (auto s = loadPackage(*st); !s) return fail(s.error());
  return Workbook(std::move(st));
}

const std::string& Workbook::path() const { return state_->path; }

const std::vector<std::string>& Workbook::sheetNames() const { return state_->names; }

bool Workbook::hasSheet(std::string_view name) const { return state_->findSheet(name) != nullptr; }

Status Workbook::visitRows(std::string_view name, const RowVisitor& visit) {
  VisitedRows rows(visit);
  return visitRows(name, rows, StretchPlan{});
}

Status Workbook::visitRows(std::string_view name, RowStretches& rows, const StretchPlan& plan) {
  WorkbookState& st = *state_;
  const Sheet* sheet = st.findSheet(name);
  if (sheet == nullptr) return fail("no sheet named " + text::quote(name));
  if (sheet->kind != SheetKind::Worksheet || sheet->part.empty()) return {};
  const Package::Entry* entry = st.package->find(sheet->part);
  const bool written = st.pending.count(sheet->part) != 0 || st.segmented.count(sheet->part) != 0;
  if (entry == nullptr && !written) return {};
  std::string_view xml;
  // The inflated part is read once: its memory may go back as the reading moves on, and comes
  // again from the package should the sheet need a second reading.
  ReadOnce once;
  const ReadOnce* giveBack = nullptr;
  if (written) {
    // A part written since the package was read is read as it stands now.
    auto current = currentSheetXml(st, sheet->part);
    if (!current) return fail(current.error());
    xml = *current;
  } else {
    if (auto s = st.package->read(*entry, st.scratch); !s) return s;
    xml = st.scratch.view();
    if (plan.giveBackRead) {
      once.discard = [&st](size_t from, size_t to) { st.scratch.discard(from, to); };
      once.refill = [&st, entry]() -> Result<std::string_view> {
        if (auto s = st.package->read(*entry, st.scratch); !s) return fail(s.error());
        return st.scratch.view();
      };
      giveBack = &once;
    }
  }
  // The first read of a sheet also counts its string cells, for the writer.
  const bool count = st.ledger.wantsCount(sheet->part);
  std::vector<uint32_t> uses;
  if (count) uses.assign(st.strings.size(), 0);
  const SheetContext context{st.strings, st.formats, st.date1904, count ? &uses : nullptr};
  SheetLayout layout;
  if (auto s = st.reader.read(xml, context, plan, rows, &layout, giveBack); !s) {
    st.layouts.erase(sheet->part);
    return damagedPart(sheet->part, s.error());
  }
  if (layout.rowsEnd > layout.rowsBegin) {
    st.layouts[sheet->part] = std::move(layout);
  } else {
    st.layouts.erase(sheet->part);
  }
  if (count) {
    st.ledger.enter(sheet->part, uses, st.strings);
    refreshUsesComplete(st);
  }
  return {};
}

void Workbook::releaseReadBuffers() {
  state_->scratch.release();
  if (state_->package) state_->package->releaseReadBuffer();
}

Result<Rows> Workbook::readRows(std::string_view name) {
  Rows rows;
  auto s = visitRows(name, [&rows](size_t, std::span<const std::string_view> cells) {
    rows.emplace_back(cells.begin(), cells.end());
  });
  if (!s) return fail(s.error());
  return rows;
}

}  // namespace gridmill::xlsx
