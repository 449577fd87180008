#include "xlsx/segmented_strings.h"

#include <algorithm>

#include "xlsx/zip_writer.h"

namespace gridmill::xlsx {

Status SegmentedStrings::deflateRun(EntryRun& run, const SharedStrings& strings,
                                    SegmentDeflater& deflater) {
  xml_.clear();
  strings.appendItems(xml_, run.first, run.end);
  ++runsWritten_;
  return run.fill(xml_, level_, deflater);
}

Status SegmentedStrings::writeWhole(SharedStrings& strings, size_t entries, size_t runBytes,
                                    SegmentDeflater& deflater) {
  runs_.clear();
  // The level of the whole part's size.
  size_t total = 0;
  std::string item;
  std::vector<size_t> cuts{0};
  size_t inRun = 0;
  for (size_t i = 0; i < entries; ++i) {
    item.clear();
    strings.appendItems(item, i, i + 1);
    total += item.size();
    inRun += item.size();
    if (inRun >= runBytes) {
      cuts.push_back(i + 1);
      inRun = 0;
    }
  }
  if (cuts.back() != entries || entries == 0) cuts.push_back(entries);
  // The level of the whole part's size, but 2 at least: texts such as names and addresses come
  // out a third smaller than at level 1 (rows of cells do not), for less than twice its time.
  constexpr int kLeastLevel = 2;
  level_ = std::max(deflateLevelFor(total), kLeastLevel);
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    EntryRun run;
    run.first = cuts[k];
    run.end = cuts[k + 1];
    if (auto s = deflateRun(run, strings, deflater); !s) return s;
    runs_.push_back(std::move(run));
  }
  return {};
}

Status SegmentedStrings::write(SharedStrings& strings, size_t runBytes, SegmentDeflater& deflater) {
  runsWritten_ = 0;
  runBytes = std::max<size_t>(runBytes, 1);
  const size_t entries = strings.writtenEntries();
  Status wrote;
  if (runs_.empty() || wholeNext || strings.allTouched() || entries < entries_) {
    wrote = writeWhole(strings, entries, runBytes, deflater);
  } else {
    std::vector<char> touched(runs_.size(), 0);
    // The run of entry e: the last that begins at e or before it.
    const auto runOf = [this](size_t e) {
      const auto it = std::partition_point(runs_.begin(), runs_.end(),
                                           [e](const EntryRun& r) { return r.first <= e; });
      return it == runs_.begin() ? size_t{0} : static_cast<size_t>(it - runs_.begin()) - 1;
    };
    for (const uint32_t e : strings.touched()) {
      if (e < entries) touched[runOf(e)] = 1;
    }
    // New entries join the last run, which is cut again when it grew too large.
    runs_.back().end = entries;
    if (entries > entries_) touched.back() = 1;
    for (size_t i = 0; i < runs_.size() && wrote; ++i) {
      if (touched[i]) wrote = deflateRun(runs_[i], strings, deflater);
    }
    if (wrote && runs_.back().size > 2 * runBytes)
      wrote = writeWhole(strings, entries, runBytes, deflater);
  }
  if (wrote) wrote = head_.fill(strings.headXml(entries), level_, deflater);
  if (wrote) wrote = tail_.fill(SharedStrings::kTailXml, level_, deflater);
  strings.finishWrite();
  if (!wrote) {
    runs_.clear();
    return wrote;
  }
  entries_ = entries;
  unsaved = true;
  wholeNext = false;
  return {};
}

uint32_t SegmentedStrings::crc() const { return partCrc(head_, runs_, tail_); }

uint64_t SegmentedStrings::size() const { return partSize(head_, runs_, tail_); }

std::vector<std::string_view> SegmentedStrings::storedPieces() const {
  return partPieces(head_, runs_, tail_);
}

}  // namespace gridmill::xlsx
