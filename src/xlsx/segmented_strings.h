// SegmentedStrings is the shared strings part as the workbook keeps it once it wrote the part:
// deflated in segments that concatenate into the part's one deflate stream (SegmentDeflater):
// the head (with the counts), runs of entries of about runBytes of XML each, and the tail. A
// write after a few new or emptied entries deflates again only the head and the runs of those
// entries; new entries go to the last run.
// Thread-safety: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "xlsx/segment.h"
#include "xlsx/segment_deflater.h"
#include "xlsx/shared_strings.h"

namespace gridmill::xlsx {

class SegmentedStrings {
 public:
  // Writes the table's part: the runs of the entries touched since the last write, or every
  // run when the table says all may differ, entries were left out at the end, nothing is kept
  // yet, or wholeNext is set. Ends the table's write (SharedStrings::finishWrite).
  Status write(SharedStrings& strings, size_t runBytes, SegmentDeflater& deflater);
  // Forgets the runs: the next write is whole.
  void clear() {
    runs_.clear();
    unsaved = wholeNext = false;
  }

  // The part as a zip entry stores it.
  uint32_t crc() const;
  uint64_t size() const;
  std::vector<std::string_view> storedPieces() const;

  // The runs deflated again in the last write, and the runs the part is kept in.
  size_t runsWritten() const { return runsWritten_; }
  size_t runCount() const { return runs_.size(); }

  // Changed since the file last held it.
  bool unsaved = false;
  // To be written whole the next time: a save of it failed.
  bool wholeNext = false;

 private:
  struct EntryRun : Segment {
    size_t first = 0;  // the entries [first, end)
    size_t end = 0;
  };
  Status writeWhole(SharedStrings& strings, size_t entries, size_t runBytes,
                    SegmentDeflater& deflater);
  Status deflateRun(EntryRun& run, const SharedStrings& strings, SegmentDeflater& deflater);

  Segment head_, tail_;
  std::vector<EntryRun> runs_;
  size_t entries_ = 0;
  int level_ = 1;
  size_t runsWritten_ = 0;
  std::string xml_;
};

}  // namespace gridmill::xlsx
