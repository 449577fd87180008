// SegmentedPart is a worksheet part as the workbook keeps it once it wrote the part: deflated in
// segments that concatenate into the part's one deflate stream (SegmentDeflater). The head (the
// XML before the first row, <dimension> included) and the tail (from </sheetData> on) are
// segments of their own; between them lie runs of whole rows of about runBytes of XML each,
// with the layout of their rows. A change deflates again only the runs whose rows it touches,
// and the head, whose <dimension> follows the cells; the other segments are copied as they are.
// Thread-safety: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/large_buffer.h"
#include "xlsx/record_changes.h"
#include "xlsx/segment.h"
#include "xlsx/segment_deflater.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/sheet_writer.h"

namespace gridmill::xlsx {

// The XML a run of rows holds by default: deflated on its own, it stays within about one per
// cent of the part deflated whole, and a changed row costs about a millisecond to deflate again.
inline constexpr size_t kRunBytes = size_t{128} << 10;

struct RunSegment : Segment {
  std::vector<SheetLayout::Row> rows;  // offsets within the run's XML
  SheetBounds bounds;                  // of the run's cells
  uint32_t lastRow = 0;                // the number of its last row; 0 when it has none
};

class SegmentedPart {
 public:
  // Cuts a whole part, as SheetWriter::write made it with its layout and the place of its
  // <dimension> (SIZE_MAX: none), into segments and deflates them at level.
  static Result<SegmentedPart> cut(std::string_view xml, const SheetLayout& layout,
                                   size_t dimensionAt, int level, size_t runBytes,
                                   SegmentDeflater& deflater);

  // The part's XML before its rows.
  std::string_view headXml() const { return headXml_; }
  // The columns the rows' fingerprints cover, and those row 1 shows.
  size_t width() const { return width_; }
  size_t headerShownWidth() const { return headerShownWidth_; }
  // The layout of row 1, when the part's first row is row 1.
  const SheetLayout::Row* firstRow() const;

  size_t runCount() const { return runs_.size(); }
  // Run i as SheetWriter::writeRun takes it; its XML is inflated into xml, which must outlive
  // the run.
  Result<RowRun> run(size_t i, SegmentDeflater& deflater, std::string& xml) const;
  // Which runs hold a row of the changed records, or the place of their new rows: true for
  // those.
  std::vector<char> touchedRuns(const RecordChanges& changes) const;
  // Replaces count runs from first by xml, with the layout of its rows (offsets within xml),
  // deflated again: one run when it replaces one and did not grow past twice runBytes, else
  // cut in runs of about runBytes.
  Status replaceRuns(size_t first, size_t count, std::string_view xml,
                     std::span<const SheetLayout::Row> rows, SegmentDeflater& deflater);
  // Fills in the <dimension> with the range of every run's cells and deflates the head again.
  Status refreshDimension(SegmentDeflater& deflater);

  // The whole part's XML into xml and its layout into layout, as SheetWriter::write takes them.
  Status assemble(SegmentDeflater& deflater, os::LargeBuffer& xml, SheetLayout& layout) const;

  // The part as a zip entry stores it: the CRC-32 and length of its XML, and its deflated bytes
  // in pieces (the segments, then the final block).
  uint32_t crc() const;
  uint64_t size() const;
  std::vector<std::string_view> storedPieces() const;

  // Changed since the file last held it.
  bool unsaved = true;
  // Not to be written run by run again: a save of it failed, so that what the file holds and
  // what changed since are no longer known apart.
  bool wholeNext = false;

 private:
  // Cuts xml (whose rows' layout is rows, offsets within xml) into runs, deflated, appended to
  // out in order.
  Status cutRuns(std::string_view xml, std::span<const SheetLayout::Row> rows,
                 SegmentDeflater& deflater, std::vector<RunSegment>& out) const;

  std::string headXml_;
  size_t dimensionAt_ = SIZE_MAX;
  Segment head_, tail_;
  std::vector<RunSegment> runs_;
  size_t width_ = 0;
  size_t headerShownWidth_ = 0;
  int level_ = 1;
  size_t runBytes_ = kRunBytes;
};

}  // namespace gridmill::xlsx
