// The writing side of Workbook: sheet creation and deletion, tables stored into sheets, and the
// save that puts the package together again.
#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "text/text.h"
#include "xlsx/background_writer.h"
#include "xlsx/sheet_name.h"
#include "xlsx/workbook.h"
#include "xlsx/workbook_state.h"
#include "xlsx/zip_writer.h"

namespace gridmill::xlsx {

namespace {

constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kStrictRelationshipsNamespace =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr std::string_view kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr std::string_view kSharedStringsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr std::string_view kWorksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr std::string_view kSharedStringsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr std::string_view kContentTypesPart = "[Content_Types].xml";

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string_view localName(const char* qualified) {
  std::string_view n(qualified);
  const size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node childNamed(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && localName(n.name()) == name) return n;
  }
  return {};
}

pugi::xml_attribute attributeNamed(pugi::xml_node node, std::string_view name,
                                   bool prefixed = false) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (localName(a.name()) == name &&
        (!prefixed || std::string_view(a.name()).find(':') != std::string_view::npos))
      return a;
  }
  return {};
}

// The qualified name to give a new element of the same namespace as an existing one.
std::string siblingName(pugi::xml_node like, std::string_view local) {
  const std::string_view q(like.name());
  const size_t colon = q.find(':');
  if (colon == std::string_view::npos) return std::string(local);
  return std::string(q.substr(0, colon + 1)) + std::string(local);
}

std::string partFolder(std::string_view part) {
  const size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string documentText(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

bool hasWorkbookExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return false;
  const std::string ext = text::asciiLower(path.substr(dot));
  return ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm";
}

// A sheet name as a formula writes it before "!": quoted with doubled apostrophes.
std::string quotedSheetReference(std::string_view name) {
  std::string out = "'";
  for (const char c : name) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'!";
}

}  // namespace

// The edited documents of the structure parts, read on first change.
static Result<pugi::xml_document*> structureDocument(WorkbookState& st,
                                                     std::unique_ptr<pugi::xml_document>& doc,
                                                     const std::string& part) {
  if (doc) return doc.get();
  std::string xml;
  if (const auto p = st.pending.find(part); p != st.pending.end()) {
    xml.assign(p->second.view());
  } else if (const Package::Entry* e = st.package->find(part)) {
    if (auto s = st.package->read(*e, xml); !s) return fail(s.error());
  } else if (part == relationshipsPartOf(st.workbookPart)) {
    xml =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)";
  } else {
    return fail("part " + part + " is missing");
  }
  auto fresh = std::make_unique<pugi::xml_document>();
  // The declaration is left out on reading and written anew with the document.
  const auto r = fresh->load_buffer(xml.data(), xml.size(), pugi::parse_default);
  if (!r) return fail("damaged xml in " + part + ": " + r.description());
  doc = std::move(fresh);
  return doc.get();
}

static Result<pugi::xml_document*> workbookDocument(WorkbookState& st) {
  return structureDocument(st, st.workbookDoc, st.workbookPart);
}
static Result<pugi::xml_document*> relationshipsDocument(WorkbookState& st) {
  return structureDocument(st, st.relationshipsDoc, relationshipsPartOf(st.workbookPart));
}
static Result<pugi::xml_document*> contentTypesDocument(WorkbookState& st) {
  const Package::Entry* e = st.package->find(kContentTypesPart);
  return structureDocument(st, st.contentTypesDoc,
                           e != nullptr ? e->name : std::string(kContentTypesPart));
}

static bool partExists(const WorkbookState& st, std::string_view part) {
  for (const auto& [name, content] : st.pending) {
    if (text::equalsIgnoreCase(name, part)) return true;
  }
  for (const auto& [name, content] : st.segmented) {
    if (text::equalsIgnoreCase(name, part)) return true;
  }
  if (st.package->find(part) == nullptr) return false;
  for (const std::string& r : st.removed) {
    if (text::equalsIgnoreCase(r, part)) return false;
  }
  return true;
}

static void removePart(WorkbookState& st, const std::string& part) {
  st.pending.erase(part);
  st.segmented.erase(part);
  if (st.package->find(part) != nullptr) st.removed.insert(st.package->find(part)->name);
}

static void addPart(WorkbookState& st, const std::string& part, std::string_view content) {
  st.removed.erase(part);
  os::LargeBuffer& b = st.pending[part];
  b.clear();
  b.append(content);
}

static Status addContentTypeOverride(WorkbookState& st, const std::string& part,
                                     std::string_view type) {
  auto doc = contentTypesDocument(st);
  if (!doc) return fail(doc.error());
  pugi::xml_node root = (*doc)->document_element();
  pugi::xml_node like = childNamed(root, "Override");
  pugi::xml_node o = root.append_child(siblingName(like ? like : root, "Override").c_str());
  o.append_attribute("PartName") = ("/" + part).c_str();
  o.append_attribute("ContentType") = std::string(type).c_str();
  return {};
}

static Status removeContentTypeOverride(WorkbookState& st, const std::string& part) {
  auto doc = contentTypesDocument(st);
  if (!doc) return fail(doc.error());
  pugi::xml_node root = (*doc)->document_element();
  for (pugi::xml_node n = root.first_child(); n;) {
    const pugi::xml_node next = n.next_sibling();
    if (n.type() == pugi::node_element && localName(n.name()) == "Override" &&
        text::equalsIgnoreCase(attributeNamed(n, "PartName").value(), "/" + part))
      root.remove_child(n);
    n = next;
  }
  return {};
}

static Status addWorkbookRelationship(WorkbookState& st, const std::string& id,
                                      std::string_view type, const std::string& part) {
  auto doc = relationshipsDocument(st);
  if (!doc) return fail(doc.error());
  pugi::xml_node root = (*doc)->document_element();
  pugi::xml_node like = childNamed(root, "Relationship");
  pugi::xml_node r = root.append_child(siblingName(like ? like : root, "Relationship").c_str());
  const std::string folder = partFolder(st.workbookPart);
  const std::string target = part.starts_with(folder) ? part.substr(folder.size()) : "/" + part;
  r.append_attribute("Id") = id.c_str();
  r.append_attribute("Type") = std::string(type).c_str();
  r.append_attribute("Target") = target.c_str();
  st.workbookRelationships.push_back({id, std::string(type), part});
  return {};
}

static Status removeWorkbookRelationship(WorkbookState& st, const std::string& id) {
  auto doc = relationshipsDocument(st);
  if (!doc) return fail(doc.error());
  pugi::xml_node root = (*doc)->document_element();
  for (pugi::xml_node n = root.first_child(); n;) {
    const pugi::xml_node next = n.next_sibling();
    if (n.type() == pugi::node_element && localName(n.name()) == "Relationship" &&
        id == attributeNamed(n, "Id").value())
      root.remove_child(n);
    n = next;
  }
  std::erase_if(st.workbookRelationships, [&](const Relationship& r) { return r.id == id; });
  return {};
}

// Whether a sheet is a worksheet whose string cells are still to be counted.
static bool isUncountedWorksheet(const WorkbookState& st, const Sheet& s) {
  return s.kind == SheetKind::Worksheet && !s.part.empty() && !st.ledger.isCounted(s.part) &&
         partExists(st, s.part);
}

void refreshUsesComplete(WorkbookState& st) {
  st.ledger.refresh(
      st.sheets.size(), [&](size_t i) { return isUncountedWorksheet(st, st.sheets[i]); },
      st.strings);
}

void WorkbookState::resetChanges() {
  pending.clear();
  removed.clear();
  workbookDoc.reset();
  relationshipsDoc.reset();
  contentTypesDoc.reset();
  calcChainStale = false;
  ledger.reset();
  layouts.clear();
  segmented.clear();
  segmentedStrings.clear();
}

Result<std::string_view> currentSheetXml(WorkbookState& st, const std::string& part) {
  if (const auto p = st.pending.find(part); p != st.pending.end()) return p->second.view();
  if (const auto seg = st.segmented.find(part); seg != st.segmented.end()) {
    SheetLayout unused;
    if (auto s = seg->second.assemble(st.segmentDeflater, st.scratch, unused); !s)
      return fail(s.error());
    return st.scratch.view();
  }
  const Package::Entry* e = st.package->find(part);
  if (e == nullptr) return fail("part " + part + " is missing");
  if (auto s = readIntoScratch(st, *e); !s) return fail(s.error());
  return st.scratch.view();
}

// Counts the string cells of a worksheet, one count per shared string; false for a damaged
// sheet, whose strings cannot be counted.
static bool countStringCells(WorkbookState& st, std::string_view xml, std::vector<uint32_t>& uses) {
  uses.assign(st.strings.size(), 0);
  const SheetContext context{st.strings, st.formats, st.date1904, &uses};
  return static_cast<bool>(
      st.reader.read(xml, context, [](size_t, std::span<const std::string_view>) {}));
}

// Counts the string cells of every worksheet not yet counted, so that unused entries are known.
static Status countAllSheets(WorkbookState& st) {
  std::vector<uint32_t> uses;
  for (const Sheet& s : st.sheets) {
    if (st.ledger.broken()) break;
    if (!isUncountedWorksheet(st, s)) continue;
    auto xml = currentSheetXml(st, s.part);
    if (!xml) return fail(xml.error());
    if (!countStringCells(st, *xml, uses)) {
      st.ledger.close();
      break;
    }
    st.ledger.enter(s.part, uses, st.strings);
  }
  refreshUsesComplete(st);
  return {};
}

Result<bool> Workbook::createSheet(std::string_view name) {
  WorkbookState& st = *state_;
  if (auto s = checkSheetName(name); !s) return fail(s.error());
  for (const Sheet& s : st.sheets) {
    if (sameSheetName(s.name, name)) return false;
  }
  auto wbDoc = workbookDocument(st);
  if (!wbDoc) return fail(wbDoc.error());
  if (auto r = relationshipsDocument(st); !r) return fail(r.error());
  if (auto r = contentTypesDocument(st); !r) return fail(r.error());

  const std::string folder = partFolder(st.workbookPart);
  std::string part;
  for (int n = 1;; ++n) {
    part = folder + "worksheets/sheet" + std::to_string(n) + ".xml";
    if (!partExists(st, part) && st.package->find(part) == nullptr) break;
  }
  std::string id;
  for (int n = 1;; ++n) {
    id = "rId" + std::to_string(n);
    const bool taken = std::any_of(st.workbookRelationships.begin(), st.workbookRelationships.end(),
                                   [&](const Relationship& r) { return r.id == id; });
    if (!taken) break;
  }

  pugi::xml_node root = (*wbDoc)->document_element();
  pugi::xml_node sheetsNode = childNamed(root, "sheets");
  if (!sheetsNode) return fail("damaged xml in " + st.workbookPart + ": no sheet list");
  long maxId = 0;
  for (pugi::xml_node n = sheetsNode.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element)
      maxId = std::max(maxId, std::strtol(attributeNamed(n, "sheetId").value(), nullptr, 10));
  }
  // The prefix bound to the relationships namespace, declared when the part has none.
  std::string prefix;
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view n(a.name());
    if (n.starts_with("xmlns:") &&
        (a.value() == kRelationshipsNamespace || a.value() == kStrictRelationshipsNamespace)) {
      prefix = std::string(n.substr(6));
      break;
    }
  }
  pugi::xml_node like = childNamed(sheetsNode, "sheet");
  pugi::xml_node sheet =
      sheetsNode.append_child(siblingName(like ? like : sheetsNode, "sheet").c_str());
  sheet.append_attribute("name") = std::string(name).c_str();
  sheet.append_attribute("sheetId") = std::to_string(maxId + 1).c_str();
  if (prefix.empty()) {
    prefix = "r";
    sheet.append_attribute("xmlns:r") = std::string(kRelationshipsNamespace).c_str();
  }
  sheet.append_attribute((prefix + ":id").c_str()) = id.c_str();

  if (auto s = addWorkbookRelationship(st, id, kWorksheetType, part); !s) return fail(s.error());
  if (auto s = addContentTypeOverride(st, part, kWorksheetContentType); !s) return fail(s.error());
  addPart(st, part, emptyWorksheet());
  st.ledger.markCounted(part);
  st.sheets.push_back({std::string(name), id, part, SheetKind::Worksheet});
  st.names.emplace_back(name);
  return true;
}

Result<bool> Workbook::deleteSheet(std::string_view name) {
  WorkbookState& st = *state_;
  size_t k = 0;
  while (k < st.sheets.size() && !sameSheetName(st.sheets[k].name, name)) ++k;
  if (k == st.sheets.size() || st.sheets.size() == 1) return false;
  const Sheet sheet = st.sheets[k];

  auto wbDoc = workbookDocument(st);
  if (!wbDoc) return fail(wbDoc.error());
  if (auto r = relationshipsDocument(st); !r) return fail(r.error());
  if (auto r = contentTypesDocument(st); !r) return fail(r.error());

  // The string cells of the sheet no longer use their entries.
  st.ledger.rewind();
  if (!sheet.part.empty() && st.ledger.isCounted(sheet.part)) {
    auto xml = currentSheetXml(st, sheet.part);
    std::vector<uint32_t> uses;
    if (xml && countStringCells(st, *xml, uses)) {
      st.ledger.remove(sheet.part, uses, st.strings);
    } else {
      st.ledger.removeUncounted(sheet.part);
    }
  }

  pugi::xml_node root = (*wbDoc)->document_element();
  pugi::xml_node sheetsNode = childNamed(root, "sheets");
  size_t position = 0;
  for (pugi::xml_node n = sheetsNode.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    if (position++ == k) {
      sheetsNode.remove_child(n);
      break;
    }
  }
  // Defined names local to the sheet, or referring to it, go; later local names move down.
  const std::string quoted = quotedSheetReference(sheet.name);
  const std::string bare = sheet.name + "!";
  if (pugi::xml_node names = childNamed(root, "definedNames")) {
    for (pugi::xml_node n = names.first_child(); n;) {
      const pugi::xml_node next = n.next_sibling();
      if (n.type() == pugi::node_element) {
        pugi::xml_attribute local = attributeNamed(n, "localSheetId");
        const std::string formula = n.child_value();
        const long localId = local ? std::strtol(local.value(), nullptr, 10) : -1;
        if (localId == static_cast<long>(k) || formula.find(quoted) != std::string::npos ||
            formula.find(bare) != std::string::npos) {
          names.remove_child(n);
        } else if (localId > static_cast<long>(k)) {
          local.set_value(std::to_string(localId - 1).c_str());
        }
      }
      n = next;
    }
    if (!names.first_child()) root.remove_child(names);
  }
  // The selected and first visible tab must stay within the sheets.
  if (pugi::xml_node views = childNamed(root, "bookViews")) {
    for (pugi::xml_node v = views.first_child(); v; v = v.next_sibling()) {
      for (const char* attr : {"activeTab", "firstSheet"}) {
        pugi::xml_attribute a = attributeNamed(v, attr);
        if (!a) continue;
        const long tab = std::strtol(a.value(), nullptr, 10);
        if (tab > static_cast<long>(k)) a.set_value(std::to_string(tab - 1).c_str());
        if (tab == static_cast<long>(k)) a.set_value("0");
      }
    }
  }
  // A sheet's own tab selection would now mark a second selected sheet: leave only the first.
  if (auto s = removeWorkbookRelationship(st, sheet.relationshipId); !s) return fail(s.error());
  if (!sheet.part.empty()) {
    if (auto s = removeContentTypeOverride(st, sheet.part); !s) return fail(s.error());
    removePart(st, sheet.part);
    st.layouts.erase(sheet.part);
    const std::string ownRelationships = relationshipsPartOf(sheet.part);
    if (partExists(st, ownRelationships)) removePart(st, ownRelationships);
  }
  st.calcChainStale = true;
  st.sheets.erase(st.sheets.begin() + static_cast<std::ptrdiff_t>(k));
  st.names.erase(st.names.begin() + static_cast<std::ptrdiff_t>(k));
  refreshUsesComplete(st);
  return true;
}

// Writes the whole part, reading the rows that do not show their table values, and keeps it in
// deflated runs.
static Status writeWholeTable(WorkbookState& st, const std::string& part, const TableContent& table,
                              bool countOld) {
  const auto kept = st.segmented.find(part);
  SheetLayout assembled;
  const SheetLayout* cached = nullptr;
  std::string_view xml;
  if (kept != st.segmented.end()) {
    if (auto s = kept->second.assemble(st.segmentDeflater, st.scratch, assembled); !s)
      return fail("damaged xml in " + part + ": " + s.error().message());
    xml = st.scratch.view();
    cached = &assembled;
  } else {
    const auto known = st.layouts.find(part);
    cached = known != st.layouts.end() ? &known->second : nullptr;
    // A table whose rows all hold their values already costs no reading of its sheet.
    if (cached != nullptr && !countOld && !st.writer.wouldChange(table, *cached)) return {};
    auto current = currentSheetXml(st, part);
    if (!current) return fail(current.error());
    xml = *current;
  }
  SheetWriteOutcome outcome;
  SheetLayout produced;
  if (auto s = st.writer.write(xml, table, st.strings, st.formats, st.date1904, countOld, cached,
                               st.sheetOut, outcome, produced);
      !s) {
    st.layouts.erase(part);
    if (kept != st.segmented.end()) kept->second.wholeNext = true;
    // Counts may be half made: trust none until the file is read again.
    if (countOld) st.ledger.close();
    refreshUsesComplete(st);
    return fail("damaged xml in " + part + ": " + s.error().message());
  }
  if (countOld) st.ledger.markCounted(part);
  refreshUsesComplete(st);
  st.calcChainStale = st.calcChainStale || outcome.formulaRemoved;
  if (outcome.rowsRewritten == 0 && kept == st.segmented.end()) {
    // Every cell already shows its value: the part stays as it is, and the layout made for the
    // copy fits it once moved by the difference in the head (the <dimension> written again).
    if (produced.rowsBegin == 0 || produced.rows.empty()) {
      st.layouts.erase(part);
      return {};
    }
    const auto shift = static_cast<std::ptrdiff_t>(produced.rowsBegin) -
                       static_cast<std::ptrdiff_t>(outcome.oldRowsBegin);
    produced.rowsBegin = outcome.oldRowsBegin;
    produced.rowsEnd = static_cast<size_t>(static_cast<std::ptrdiff_t>(produced.rowsEnd) - shift);
    for (SheetLayout::Row& r : produced.rows) {
      r.begin = static_cast<size_t>(static_cast<std::ptrdiff_t>(r.begin) - shift);
      r.end = static_cast<size_t>(static_cast<std::ptrdiff_t>(r.end) - shift);
    }
    st.layouts[part] = std::move(produced);
    return {};
  }
  auto segmented =
      SegmentedPart::cut(st.sheetOut.view(), produced, outcome.dimensionAt,
                         deflateLevelFor(st.sheetOut.size()), st.runBytes, st.segmentDeflater);
  if (!segmented) {
    // The runs kept may stand for the rows before changes the writer has taken in.
    if (kept != st.segmented.end()) kept->second.wholeNext = true;
    return fail(part + ": " + segmented.error().message());
  }
  st.pending.erase(part);
  st.removed.erase(part);
  st.layouts.erase(part);
  st.segmented.insert_or_assign(part, std::move(*segmented));
  st.lastTableWrite = {TableWriteReport::Kind::Whole, st.segmented.at(part).runCount(),
                       st.segmented.at(part).runCount()};
  return {};
}

// Runs written again and not yet put in place: consecutive ones go together, so that the many
// runs after a removed record are deflated at once (on several threads).
struct RewrittenRuns {
  size_t first = 0;
  size_t count = 0;
  std::string xml;
  std::vector<SheetLayout::Row> rows;

  void add(size_t i, std::string_view runXml, std::span<const SheetLayout::Row> runRows) {
    if (count == 0) first = i;
    for (SheetLayout::Row row : runRows) {
      row.begin += xml.size();
      row.end += xml.size();
      rows.push_back(row);
    }
    xml.append(runXml);
    ++count;
  }
  // Puts them in place of the runs they replace; gives how many more runs the part has now.
  Result<std::ptrdiff_t> replace(SegmentedPart& part, SegmentDeflater& deflater) {
    if (count == 0) return 0;
    const size_t before = part.runCount();
    if (auto s = part.replaceRuns(first, count, xml, rows, deflater); !s) return fail(s.error());
    count = 0;
    xml.clear();
    rows.clear();
    return static_cast<std::ptrdiff_t>(part.runCount()) - static_cast<std::ptrdiff_t>(before);
  }
};

// Writes only the runs of rows that the table's changes touch, in row order, and those after a
// run that broke a shared formula; the head's <dimension> follows.
static Status writeTouchedRuns(WorkbookState& st, const std::string& part, SegmentedPart& kept,
                               const TableContent& table) {
  const std::vector<char> touched = kept.touchedRuns(*table.changes);
  BrokenFormulas broken;
  bool formulaRemoved = false;
  size_t written = 0;
  RewrittenRuns pending;
  std::vector<SheetLayout::Row> produced;
  std::ptrdiff_t shift = 0;  // runs added so far by replacing: run i is now at i + shift
  // Until the last touched run is in place the runs hold neither the file's rows nor the table's:
  // a failure or an exception on the way leaves the part to be written whole.
  kept.wholeNext = true;
  const auto failed = [&](const Error& e) {
    refreshUsesComplete(st);
    return fail(e);
  };
  const auto damaged = [&](const Error& e) {
    return failed(Error("damaged xml in " + part + ": " + e.message()));
  };
  const auto putInPlace = [&]() -> Status {
    auto added = pending.replace(kept, st.segmentDeflater);
    if (!added) return fail(added.error());
    shift += *added;
    return {};
  };
  for (size_t old = 0; old < touched.size(); ++old) {
    const size_t i = static_cast<size_t>(static_cast<std::ptrdiff_t>(old) + shift);
    if (!touched[old] && broken.empty()) {
      if (auto s = putInPlace(); !s) return failed(s.error());
      continue;
    }
    auto run = kept.run(i, st.segmentDeflater, st.runXml);
    if (!run) return damaged(run.error());
    SheetWriteOutcome outcome;
    if (auto s =
            st.writer.writeRun(kept.headXml(), *run, table, st.strings, st.formats, st.date1904,
                               kept.width(), broken, st.runOut, outcome, produced);
        !s)
      return damaged(s.error());
    formulaRemoved = formulaRemoved || outcome.formulaRemoved;
    if (outcome.rowsRewritten == 0) {
      if (auto s = putInPlace(); !s) return failed(s.error());
      continue;
    }
    pending.add(i, st.runOut.view(), produced);
    ++written;
  }
  if (auto s = putInPlace(); !s) return failed(s.error());
  refreshUsesComplete(st);
  st.lastTableWrite = {TableWriteReport::Kind::Runs, written, kept.runCount()};
  if (written != 0) {
    st.calcChainStale = st.calcChainStale || formulaRemoved;
    kept.unsaved = true;
    if (auto s = kept.refreshDimension(st.segmentDeflater); !s) return failed(s.error());
  }
  kept.wholeNext = false;
  return {};
}

Status Workbook::writeTable(std::string_view name, const TableContent& table) {
  WorkbookState& st = *state_;
  st.lastTableWrite = {};
  const Sheet* sheet = st.findSheet(name);
  if (sheet == nullptr) return fail("no sheet named " + text::quote(name));
  if (sheet->kind != SheetKind::Worksheet || sheet->part.empty() || !partExists(st, sheet->part))
    return fail("sheet " + text::quote(name) + " is no worksheet");
  const std::string part = sheet->part;
  const bool countOld = st.ledger.wantsCount(part);
  if (const auto kept = st.segmented.find(part); kept != st.segmented.end() &&
                                                 table.changes != nullptr && !countOld &&
                                                 !kept->second.wholeNext) {
    const SheetLayout::Row* first = kept->second.firstRow();
    if (first != nullptr &&
        st.writer.keepsHeader(table, *first, kept->second.width(), kept->second.headerShownWidth()))
      return writeTouchedRuns(st, part, kept->second, table);
  }
  return writeWholeTable(st, part, table, countOld);
}

const TableWriteReport& Workbook::lastTableWrite() const { return state_->lastTableWrite; }

void Workbook::setRunBytes(size_t bytes) { state_->runBytes = bytes; }

void Workbook::setDeflateFaults(DeflateFaults* faults) {
  state_->segmentDeflater.setFaults(faults);
}

// Drops the calculation chain: the workbook's program builds it again when it is missing, while a
// chain that names cells without formulas makes it repair the file.
static Status dropCalcChain(WorkbookState& st) {
  for (const Relationship& r : std::vector<Relationship>(st.workbookRelationships)) {
    if (!relationshipIs(r.type, "calcChain")) continue;
    if (auto s = removeWorkbookRelationship(st, r.id); !s) return s;
    if (!r.target.empty()) {
      if (auto s = removeContentTypeOverride(st, r.target); !s) return s;
      removePart(st, r.target);
    }
  }
  st.calcChainStale = false;
  return {};
}

// Adds the shared strings part to a workbook that has none yet.
static Status addSharedStringsPart(WorkbookState& st) {
  const std::string part = partFolder(st.workbookPart) + "sharedStrings.xml";
  std::string id;
  for (int n = 1;; ++n) {
    id = "rId" + std::to_string(n);
    if (std::none_of(st.workbookRelationships.begin(), st.workbookRelationships.end(),
                     [&](const Relationship& r) { return r.id == id; }))
      break;
  }
  if (auto s = addWorkbookRelationship(st, id, kSharedStringsType, part); !s) return s;
  if (auto s = addContentTypeOverride(st, part, kSharedStringsContentType); !s) return s;
  st.sharedStringsPart = part;
  return {};
}

// Puts the parts that describe the workbook among the pending ones where they changed: the
// calculation chain dropped, the shared strings, and the edited structure documents.
static Status encodeChangedStructure(WorkbookState& st) {
  if (st.calcChainStale) {
    if (auto s = dropCalcChain(st); !s) return s;
  }
  if (st.strings.changed()) {
    if (auto s = countAllSheets(st); !s) return s;
    if (st.sharedStringsPart.empty()) {
      if (auto s = addSharedStringsPart(st); !s) return s;
    }
    if (auto s = st.segmentedStrings.write(st.strings, st.runBytes, st.segmentDeflater); !s)
      return s;
    st.pending.erase(st.sharedStringsPart);
    st.removed.erase(st.sharedStringsPart);
  }
  const auto putDocument = [&](const std::unique_ptr<pugi::xml_document>& doc,
                               const std::string& part) {
    if (!doc) return;
    addPart(st, part,
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            "\n" +
                documentText(*doc));
  };
  putDocument(st.workbookDoc, st.workbookPart);
  putDocument(st.relationshipsDoc, relationshipsPartOf(st.workbookPart));
  const Package::Entry* e = st.package->find(kContentTypesPart);
  putDocument(st.contentTypesDoc, e != nullptr ? e->name : std::string(kContentTypesPart));
  return {};
}

// One entry of the new archive and where its bytes come from: a changed part to compress, a part
// kept in runs, or an entry of the package to copy as stored.
struct PlannedEntry {
  const std::string* name = nullptr;
  const os::LargeBuffer* changed = nullptr;
  const SegmentedPart* sheet = nullptr;
  const SegmentedStrings* strings = nullptr;
  const Package::Entry* copied = nullptr;
};

// The entries of the new archive: every entry in its old order (changed parts compressed again,
// the others copied as stored), then the new parts.
static std::vector<PlannedEntry> planPackage(const WorkbookState& st) {
  std::vector<PlannedEntry> plan;
  for (const Package::Entry& e : st.package->entries()) {
    if (st.removed.count(e.name) != 0) continue;
    PlannedEntry p{&e.name};
    if (const auto c = st.pending.find(e.name); c != st.pending.end()) {
      p.changed = &c->second;
    } else if (const auto k = st.segmented.find(e.name);
               k != st.segmented.end() && k->second.unsaved) {
      p.sheet = &k->second;
    } else if (e.name == st.sharedStringsPart && st.segmentedStrings.unsaved) {
      p.strings = &st.segmentedStrings;
    } else {
      p.copied = &e;
    }
    plan.push_back(p);
  }
  for (const auto& [name, content] : st.pending) {
    if (st.package->find(name) == nullptr) plan.push_back({&name, &content});
  }
  for (const auto& [name, part] : st.segmented) {
    if (st.package->find(name) == nullptr) plan.push_back({&name, nullptr, &part});
  }
  if (st.segmentedStrings.unsaved && st.package->find(st.sharedStringsPart) == nullptr)
    plan.push_back({&st.sharedStringsPart, nullptr, nullptr, &st.segmentedStrings});
  return plan;
}

static uint64_t piecesSize(const std::vector<std::string_view>& pieces) {
  uint64_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  return size;
}

// The most bytes the planned archive can take: a changed part is stored as it is when
// compressing does not shrink it.
static uint64_t packageSizeBound(const std::vector<PlannedEntry>& plan) {
  std::vector<std::pair<size_t, uint64_t>> sizes;
  for (const PlannedEntry& p : plan) {
    uint64_t stored = 0;
    if (p.changed != nullptr) {
      stored = p.changed->size();
    } else if (p.sheet != nullptr) {
      stored = piecesSize(p.sheet->storedPieces());
    } else if (p.strings != nullptr) {
      stored = piecesSize(p.strings->storedPieces());
    } else {
      stored = p.copied->storedSize;
    }
    sizes.emplace_back(p.name->size(), stored);
  }
  return ZipWriter::archiveSize(sizes);
}

// Builds the planned archive in st.output, telling filled how far it is complete as it grows.
// compressMs gets the time spent compressing.
static Status assemblePackage(WorkbookState& st, const std::vector<PlannedEntry>& plan,
                              const std::function<void(size_t)>& filled, double& compressMs) {
  ZipWriter zip(st.output, filled);
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  compressMs = 0;
  const auto addChanged = [&](const std::string& name, const os::LargeBuffer& content) -> Status {
    const auto c0 = Clock::now();
    ZipEntryHeader header;
    header.name = name;
    header.modified = now;
    if (auto s = st.deflater.deflate(content.view(), deflateLevelFor(content.size()), st.deflated,
                                     header);
        !s)
      return s;
    compressMs += millisecondsSince(c0);
    return zip.add(header, st.deflated.view());
  };
  // A part kept in runs is stored as its segments, deflated already.
  const auto addSegmented = [&](const std::string& name, const auto& part) -> Status {
    const std::vector<std::string_view> pieces = part.storedPieces();
    ZipEntryHeader header;
    header.name = name;
    header.modified = now;
    header.crc = part.crc();
    header.size = part.size();
    header.storedSize = piecesSize(pieces);
    return zip.add(header, pieces);
  };
  const auto addCopied = [&](const Package::Entry& e) -> Status {
    if (auto s = st.package->readStored(e, st.stored); !s) return s;
    ZipEntryHeader header;
    header.name = e.name;
    header.method = e.method;
    header.crc = e.crc;
    header.size = e.size;
    header.storedSize = e.storedSize;
    header.modified = e.modified;
    return zip.add(header, st.stored.view());
  };
  for (const PlannedEntry& p : plan) {
    const Status added = p.changed != nullptr   ? addChanged(*p.name, *p.changed)
                         : p.sheet != nullptr   ? addSegmented(*p.name, *p.sheet)
                         : p.strings != nullptr ? addSegmented(*p.name, *p.strings)
                                                : addCopied(*p.copied);
    if (!added) return added;
  }
  return zip.finish();
}

// Once the file holds st.output, it becomes the package, the old bytes the next buffer, and the
// pending changes are done.
static Status adoptSavedPackage(WorkbookState& st, const os::FileIdentity& identity) {
  auto package = Package::open(std::move(st.output));
  if (!package) {
    // Cannot happen for an archive of ours; should it, the next reopen reads the file.
    st.identity.reset();
    return fail("reading back the saved workbook: " + package.error().message());
  }
  st.output = st.package->releaseBytes();
  st.package.emplace(std::move(*package));
  st.identity = identity;
  // Keep the largest changed sheet's buffer for the next write.
  for (auto& [name, content] : st.pending) {
    if (content.capacity() > st.sheetOut.capacity()) std::swap(st.sheetOut, content);
  }
  st.pending.clear();
  st.removed.clear();
  for (auto& [name, part] : st.segmented) part.unsaved = false;
  st.segmentedStrings.unsaved = false;
  st.workbookDoc.reset();
  st.relationshipsDoc.reset();
  st.contentTypesDoc.reset();
  return {};
}

// On failure the structure documents stay edited and the changed parts pending: a later save
// tries again. The parts kept in runs are then written whole, as they stand, the next time.
static Status saveFailed(WorkbookState& st, const Error& error) {
  for (auto& [name, part] : st.segmented) {
    if (part.unsaved) part.wholeNext = true;
  }
  if (st.segmentedStrings.unsaved) st.segmentedStrings.wholeNext = true;
  return fail(error);
}

// Closes the file a save replaced on a thread of its own: the last close frees its blocks and
// cached pages, which the save need not wait for.
static void closeReplacedLater(WorkbookState& st, int handle) {
  if (st.replacedCloser.joinable()) st.replacedCloser.join();
  try {
    st.replacedCloser = std::jthread([fs = st.fs, handle] { (void)fs->close(handle); });
  } catch (const std::system_error&) {
    (void)st.fs->close(handle);
  }
}

Status Workbook::save() {
  WorkbookState& st = *state_;
  st.lastSave = SaveTimings{};
  if (!hasWorkbookExtension(st.path)) return fail("unsupported workbook file format");

  auto started = Clock::now();
  if (auto s = encodeChangedStructure(st); !s) return saveFailed(st, s.error());
  st.lastSave.encodeMs = millisecondsSince(started);

  // The archive is written to the file while it is put together: the buffer is made large enough
  // first, so that the bytes written from it stay in place.
  started = Clock::now();
  const std::vector<PlannedEntry> plan = planPackage(st);
  const uint64_t bound = packageSizeBound(plan);
  double assembleMs = 0;
  auto identity = os::replaceFile(
      *st.fs, st.path,
      [&](const os::PieceWriter& write) -> Status {
        st.output.clear();
        st.output.reserve(static_cast<size_t>(bound));
        BackgroundWriter writer(st.output.data(), write);
        const auto assembling = Clock::now();
        const Status assembled = assemblePackage(
            st, plan, [&writer](size_t filled) { writer.filledTo(filled); },
            st.lastSave.compressMs);
        assembleMs = millisecondsSince(assembling);
        if (!assembled) return assembled;
        return writer.finish(st.output.size());
      },
      [&st](int held) { closeReplacedLater(st, held); });
  st.lastSave.assembleMs = assembleMs - st.lastSave.compressMs;
  st.lastSave.replaceMs = millisecondsSince(started) - assembleMs;
  if (!identity) return saveFailed(st, identity.error());
  return adoptSavedPackage(st, *identity);
}

Result<bool> Workbook::reopenIfChanged() {
  WorkbookState& st = *state_;
  if (st.path.empty()) return false;
  if (!st.package) return fail("no workbook open");
  if (st.identity) {
    auto status = st.fs->status(st.path);
    if (status && status->identity == *st.identity) return false;
  }
  // Read into the spare buffer, so that a failure leaves the workbook as it was.
  os::FileStatus status;
  if (auto s = st.fs->readWhole(st.path, st.output, status); !s) return fail(s.error());
  auto package = Package::open(std::move(st.output));
  if (!package) return fail(package.error());
  std::optional<Package> previous = std::move(st.package);
  st.package.emplace(std::move(*package));
  if (auto s = loadPackage(st); !s) {
    // A damaged file: keep what was known before it.
    st.output = st.package->releaseBytes();
    st.package = std::move(previous);
    if (auto again = loadPackage(st); !again) return fail(again.error());
    return fail(s.error());
  }
  if (previous) st.output = previous->releaseBytes();
  st.identity = status.identity;
  return true;
}

const SaveTimings& Workbook::lastSaveTimings() const { return state_->lastSave; }

}  // namespace gridmill::xlsx
