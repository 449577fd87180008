#include "xlsx/segmented_part.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "os/system.h"

namespace gridmill::xlsx {

// Deflates runs [from, to) with d.
static Status deflateRange(std::span<RunSegment> runs, std::span<const std::string_view> xml,
                           size_t from, size_t to, int level, SegmentDeflater& d) {
  for (size_t k = from; k < to; ++k) {
    if (auto s = runs[k].fill(xml[k], level, d); !s) return s;
  }
  return {};
}

// Deflates each run's XML into it, on one thread per processor the process may use (up to
// kMaxThreads, with at least kRunsPerThread runs each): deflating is most of the cost of writing
// many runs. The helpers are joined on every way out, and what one threw is thrown again here.
static Status deflateRuns(std::span<RunSegment> runs, std::span<const std::string_view> xml,
                          int level, SegmentDeflater& deflater) {
  constexpr size_t kRunsPerThread = 4;
  constexpr unsigned kMaxThreads = 8;
  const size_t threads = std::min<size_t>(std::clamp(os::processorsAvailable(), 1u, kMaxThreads),
                                          runs.size() / kRunsPerThread);
  if (threads < 2) return deflateRange(runs, xml, 0, runs.size(), level, deflater);
  const auto from = [&](size_t k) { return runs.size() * k / threads; };  // stretch k's first
  std::vector<Status> results(threads);
  std::vector<std::exception_ptr> thrown(threads);
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (size_t k = 1; k < threads; ++k) {
      try {
        helpers.emplace_back([&, k] {
          try {
            SegmentDeflater own;
            own.setFaults(deflater.faults());
            results[k] = deflateRange(runs, xml, from(k), from(k + 1), level, own);
          } catch (const std::bad_alloc&) {  // no memory for a deflater of its own
            results[k] = fail("out of memory deflating");
          } catch (...) {
            thrown[k] = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: this one deflates the stretches left
      }
    }
    results[0] = deflateRange(runs, xml, 0, from(1), level, deflater);
    if (results[0])
      results[0] = deflateRange(runs, xml, from(helpers.size() + 1), runs.size(), level, deflater);
  }
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
  for (const Status& s : results) {
    if (!s) return s;
  }
  return {};
}

Status SegmentedPart::cutRuns(std::string_view xml, std::span<const SheetLayout::Row> rows,
                              SegmentDeflater& deflater, std::vector<RunSegment>& out) const {
  const size_t firstNew = out.size();
  std::vector<std::string_view> pieces;
  size_t start = 0;
  size_t first = 0;
  const auto close = [&](size_t end, size_t endRow) {
    RunSegment run;
    run.rows.reserve(endRow - first);
    for (size_t k = first; k < endRow; ++k) {
      SheetLayout::Row row = rows[k];
      row.begin -= start;
      row.end -= start;
      run.bounds.add(row);
      run.rows.push_back(row);
    }
    if (!run.rows.empty()) run.lastRow = run.rows.back().number;
    pieces.push_back(xml.substr(start, end - start));
    out.push_back(std::move(run));
    start = end;
    first = endRow;
  };
  for (size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].begin < start || rows[k].end > xml.size()) return fail("stale sheet layout");
    if (k > first && rows[k].begin - start >= runBytes_) close(rows[k].begin, k);
  }
  close(xml.size(), rows.size());
  return deflateRuns(std::span<RunSegment>(out).subspan(firstNew), pieces, level_, deflater);
}

Result<SegmentedPart> SegmentedPart::cut(std::string_view xml, const SheetLayout& layout,
                                         size_t dimensionAt, int level, size_t runBytes,
                                         SegmentDeflater& deflater) {
  if (layout.rowsBegin > layout.rowsEnd || layout.rowsEnd > xml.size() ||
      (dimensionAt != SIZE_MAX && dimensionAt >= layout.rowsBegin))
    return fail("stale sheet layout");
  SegmentedPart part;
  part.level_ = level;
  part.runBytes_ = std::max<size_t>(runBytes, 1);
  part.width_ = layout.width;
  part.headerShownWidth_ = layout.headerShownWidth;
  part.headXml_.assign(xml.substr(0, layout.rowsBegin));
  part.dimensionAt_ = dimensionAt;
  if (auto s = part.head_.fill(part.headXml_, part.level_, deflater); !s) return fail(s.error());
  std::vector<SheetLayout::Row> rows(layout.rows.begin(), layout.rows.end());
  for (SheetLayout::Row& row : rows) {
    if (row.begin < layout.rowsBegin) return fail("stale sheet layout");
    row.begin -= layout.rowsBegin;
    row.end -= layout.rowsBegin;
  }
  const std::string_view body = xml.substr(layout.rowsBegin, layout.rowsEnd - layout.rowsBegin);
  if (auto s = part.cutRuns(body, rows, deflater, part.runs_); !s) return fail(s.error());
  if (auto s = part.tail_.fill(xml.substr(layout.rowsEnd), part.level_, deflater); !s)
    return fail(s.error());
  return part;
}

const SheetLayout::Row* SegmentedPart::firstRow() const {
  if (runs_.empty() || runs_.front().rows.empty() || runs_.front().rows.front().number != 1)
    return nullptr;
  return &runs_.front().rows.front();
}

Result<RowRun> SegmentedPart::run(size_t i, SegmentDeflater& deflater, std::string& xml) const {
  const RunSegment& run = runs_[i];
  xml.clear();
  if (auto s = deflater.inflate(run.deflated, run.size, xml); !s) return fail(s.error());
  RowRun out;
  out.xml = xml;
  out.rows = run.rows;
  out.rowsBefore = i == 0 ? 0 : runs_[i - 1].lastRow;
  out.last = i + 1 == runs_.size();
  return out;
}

std::vector<char> SegmentedPart::touchedRuns(const RecordChanges& changes) const {
  std::vector<char> touched(runs_.size(), 0);
  if (runs_.empty()) return touched;
  // The run that holds row n, or where a new row n goes: the first whose last row is at n or
  // after it; past every run's rows, the last run.
  const auto runOf = [this](size_t n) {
    const auto it = std::partition_point(runs_.begin(), runs_.end(),
                                         [n](const RunSegment& r) { return r.lastRow < n; });
    return it == runs_.end() ? runs_.size() - 1 : static_cast<size_t>(it - runs_.begin());
  };
  for (const size_t k : changes.positions) touched[runOf(k + 2)] = 1;
  if (changes.shiftedFrom != SIZE_MAX) {
    for (size_t i = runOf(changes.shiftedFrom + 2); i < runs_.size(); ++i) touched[i] = 1;
  }
  return touched;
}

Status SegmentedPart::replaceRuns(size_t first, size_t count, std::string_view xml,
                                  std::span<const SheetLayout::Row> rows,
                                  SegmentDeflater& deflater) {
  std::vector<RunSegment> pieces;
  if (count == 1 && xml.size() <= 2 * runBytes_) {
    RunSegment run;
    run.rows.assign(rows.begin(), rows.end());
    for (const SheetLayout::Row& row : run.rows) run.bounds.add(row);
    if (!run.rows.empty()) run.lastRow = run.rows.back().number;
    if (auto s = run.fill(xml, level_, deflater); !s) return s;
    pieces.push_back(std::move(run));
  } else if (auto s = cutRuns(xml, rows, deflater, pieces); !s) {
    return s;
  }
  const auto at = runs_.begin() + static_cast<std::ptrdiff_t>(first);
  runs_.erase(at, at + static_cast<std::ptrdiff_t>(count));
  runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(first),
               std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
  return {};
}

Status SegmentedPart::refreshDimension(SegmentDeflater& deflater) {
  if (dimensionAt_ == SIZE_MAX) return {};
  SheetBounds bounds;
  for (const RunSegment& run : runs_) bounds.add(run.bounds);
  const std::string element = bounds.dimensionElement();
  if (dimensionAt_ + element.size() > headXml_.size()) return fail("stale sheet layout");
  headXml_.replace(dimensionAt_, element.size(), element);
  return head_.fill(headXml_, level_, deflater);
}

Status SegmentedPart::assemble(SegmentDeflater& deflater, os::LargeBuffer& xml,
                               SheetLayout& layout) const {
  xml.clear();
  xml.reserve(size());
  layout = SheetLayout{};
  layout.width = width_;
  layout.headerShownWidth = headerShownWidth_;
  xml.append(headXml_);
  layout.rowsBegin = xml.size();
  std::string runXml;
  for (const RunSegment& run : runs_) {
    runXml.clear();
    if (auto s = deflater.inflate(run.deflated, run.size, runXml); !s) return s;
    const size_t at = xml.size();
    for (SheetLayout::Row row : run.rows) {
      row.begin += at;
      row.end += at;
      layout.rows.push_back(row);
    }
    xml.append(runXml);
  }
  layout.rowsEnd = xml.size();
  std::string tailXml;
  if (auto s = deflater.inflate(tail_.deflated, tail_.size, tailXml); !s) return s;
  xml.append(tailXml);
  return {};
}

uint32_t SegmentedPart::crc() const { return partCrc(head_, runs_, tail_); }

uint64_t SegmentedPart::size() const { return partSize(head_, runs_, tail_); }

std::vector<std::string_view> SegmentedPart::storedPieces() const {
  return partPieces(head_, runs_, tail_);
}

}  // namespace gridmill::xlsx
