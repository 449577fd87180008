// The inside of a Workbook, shared by the files that implement its reading and its writing.
// Thread-safety: as Workbook.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "os/file_system.h"
#include "os/large_buffer.h"
#include "xlsx/cell_formats.h"
#include "xlsx/package.h"
#include "xlsx/package_parts.h"
#include "xlsx/segment_deflater.h"
#include "xlsx/segmented_part.h"
#include "xlsx/segmented_strings.h"
#include "xlsx/shared_strings.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/sheet_writer.h"
#include "xlsx/string_use_ledger.h"
#include "xlsx/workbook.h"
#include "xlsx/zip_writer.h"

namespace gridmill::xlsx {

enum class SheetKind { Worksheet, Chartsheet, Other };

struct Sheet {
  std::string name;
  std::string relationshipId;
  std::string part;  // empty when the relationship names no part of the package
  SheetKind kind = SheetKind::Other;
};

struct WorkbookState {
  std::string path;
  os::FileSystem* fs = nullptr;
  std::optional<os::FileIdentity> identity;  // of the file the package came from

  std::optional<Package> package;
  std::string workbookPart;
  std::vector<Relationship> workbookRelationships;
  std::vector<Sheet> sheets;
  std::vector<std::string> names;
  bool date1904 = false;
  SharedStrings strings;
  CellFormats formats;

  std::string sharedStringsPart;  // empty when the package has none yet

  os::LargeBuffer scratch;
  // The largest worksheet part, inflated on another thread while the package's description was
  // read, until a read of that part takes it into scratch.
  std::string inflatedAheadPart;  // empty when none
  os::LargeBuffer inflatedAhead;
  SheetReader reader;

  // Changes not yet saved: parts with new content (by their name in the package, or new
  // parts), parts to leave out, and the structure parts as edited documents.
  std::map<std::string, os::LargeBuffer> pending;
  std::set<std::string> removed;
  std::unique_ptr<pugi::xml_document> workbookDoc, relationshipsDoc, contentTypesDoc;
  bool calcChainStale = false;
  // The worksheet parts whose string cells strings.uses() counts.
  StringUseLedger ledger;
  // The row layout of worksheet parts as they stand now, from their last read or write.
  std::map<std::string, SheetLayout> layouts;

  // The worksheet parts written since the package was read, kept in deflated runs of rows, by
  // their name in the package; a part here is in no other change list.
  std::map<std::string, SegmentedPart> segmented;
  // The shared strings part once written, kept in deflated runs of entries.
  SegmentedStrings segmentedStrings;
  size_t runBytes = kRunBytes;
  TableWriteReport lastTableWrite;

  SheetWriter writer;
  Deflater deflater;
  SegmentDeflater segmentDeflater;
  std::string runXml;
  os::LargeBuffer runOut;
  os::LargeBuffer sheetOut, output, stored, deflated;
  SaveTimings lastSave;
  // Closes the file the last save replaced; joined before the next save and on destruction.
  std::jthread replacedCloser;

  const Sheet* findSheet(std::string_view name) const;
  // Forgets every unsaved change and derived count; used when the package is read again.
  void resetChanges();
};

// The content of a worksheet part as it stands now: written, or as the package holds it; in
// state's scratch buffer unless a change list holds it whole.
Result<std::string_view> currentSheetXml(WorkbookState& state, const std::string& part);
// Reads a part of the package into state's scratch buffer, taking the part inflated ahead when
// it is that one.
Status readIntoScratch(WorkbookState& state, const Package::Entry& entry);
// Reads the package's description (workbook part, relationships, shared strings, styles) into
// state; the package must be set.
Status loadPackage(WorkbookState& state);
// Marks the string counts complete when every worksheet has been counted.
void refreshUsesComplete(WorkbookState& state);

}  // namespace gridmill::xlsx
