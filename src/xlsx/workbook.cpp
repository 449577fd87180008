#include "xlsx/workbook.h"

#include <exception>
#include <memory>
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

// Below this, a sheet is inflated sooner than a thread is started.
constexpr uint64_t kInflateAheadFrom = uint64_t{8} << 20;

// The worksheet part of the largest inflated size, or nullptr when none claims a plausible size.
const Package::Entry* largestSheetPart(const WorkbookState& st) {
  const Package::Entry* largest = nullptr;
  for (const Sheet& s : st.sheets) {
    if (s.kind != SheetKind::Worksheet || s.part.empty()) continue;
    const Package::Entry* e = st.package->find(s.part);
    if (e != nullptr && Package::plausible(*e) && (largest == nullptr || e->size > largest->size))
      largest = e;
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

  // While the strings and styles are read, another thread inflates the largest worksheet, which
  // is read next, and a third maps its fresh memory from the end: on virtual machines, fresh
  // memory costs as much as the inflating. Should the inflating fail, the sheet's reading
  // inflates it again and reports what is wrong.
  st.inflatedAheadPart.clear();
  st.inflatedAhead.release();
  os::LargeBuffer ahead;
  os::LargeBuffer aheadStored;
  std::unique_ptr<Inflater> inflater;
  bool inflatedAhead = false;
  std::jthread populating, inflating;
  const Package::Entry* largest = largestSheetPart(st);
  if (largest != nullptr && largest->size >= kInflateAheadFrom &&
      package.readStored(*largest, aheadStored)) {
    try {
      inflater = std::make_unique<Inflater>();
      ahead = std::move(st.scratch);  // its memory, should an earlier read have left it warm
      ahead.clear();
      ahead.resize(static_cast<size_t>(largest->size));
      populating = std::jthread([&ahead, size = ahead.size()] { ahead.populateFromEnd(size); });
      inflating = std::jthread([&ahead, &aheadStored, &inflatedAhead, &inflater, largest] {
        inflatedAhead =
            static_cast<bool>(inflater->inflate(*largest, aheadStored.view(), ahead.data()));
        aheadStored.release();
      });
    } catch (const std::exception&) {
      // No memory, decompressor or thread to be had: the sheet is inflated when it is read.
    }
  }
  // The description's parts are read into a buffer of their own.
  os::LargeBuffer partXml;

  st.strings = SharedStrings();
  st.formats = CellFormats();
  st.sharedStringsPart.clear();
  for (const Relationship& r : st.workbookRelationships) {
    if (r.target.empty()) continue;
    const Package::Entry* part = package.find(r.target);
    if (part == nullptr) continue;
    if (relationshipIs(r.type, "sharedStrings")) {
      st.sharedStringsPart = part->name;
      if (auto s = package.read(*part, partXml); !s) return s;
      if (auto s = st.strings.parse(partXml.view()); !s) return damagedPart(part->name, s.error());
    } else if (relationshipIs(r.type, "styles")) {
      if (auto s = package.read(*part, xml); !s) return s;
      auto styles = parseStyles(xml);
      if (!styles) return damagedPart(part->name, styles.error());
      st.formats = CellFormats::build(styles->cellFormatNumberFormats, styles->customCodes);
    }
  }
  if (inflating.joinable()) inflating.join();
  if (populating.joinable()) populating.join();
  if (inflatedAhead) {
    st.inflatedAheadPart = largest->name;
    st.inflatedAhead = std::move(ahead);
  } else if (ahead.capacity() > st.scratch.capacity()) {
    st.scratch = std::move(ahead);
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
    if (auto s = readIntoScratch(st, *entry); !s) return s;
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

Status readIntoScratch(WorkbookState& st, const Package::Entry& entry) {
  if (!st.inflatedAheadPart.empty() && st.inflatedAheadPart == entry.name) {
    st.inflatedAheadPart.clear();
    st.scratch = std::move(st.inflatedAhead);
    return {};
  }
  return st.package->read(entry, st.scratch);
}

void Workbook::releaseReadBuffers() {
  state_->scratch.release();
  state_->inflatedAheadPart.clear();
  state_->inflatedAhead.release();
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
