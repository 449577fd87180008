// Reading a worksheet in stretches of rows on several threads. The sheet is cut where a row start
// tag seems to begin; a stretch counts only if the stretch before it, read from the true start
// of the rows, ends exactly at its first row. Anything else (a cut inside a CDATA section or a
// comment, rows out of order across a cut, an error after the first stretch) makes the sheet be
// read again in one stretch, so that rows, layouts, counts and errors are exactly those of one
// reading from the start.
#include <algorithm>
#include <system_error>
#include <thread>

#include "os/system.h"
#include "xlsx/sheet_reader.h"

namespace gridmill::xlsx {

namespace {

using Token = XmlScanner::Token;

bool isTagEnd(char c) {
  return c == ' ' || c == '>' || c == '/' || c == '\n' || c == '\r' || c == '\t';
}

// Where stretches 1 to count - 1 begin: at the first "<row" tag at or after each even division
// of the document after from. Fewer when the tags run out.
std::vector<size_t> stretchStarts(std::string_view xml, size_t from, size_t count) {
  std::vector<size_t> starts;
  const size_t length = xml.size() - from;
  for (size_t k = 1; k < count; ++k) {
    size_t at = std::max(from + length / count * k, starts.empty() ? from : starts.back() + 1);
    for (;;) {
      at = xml.find("<row", at);
      if (at == std::string_view::npos || at + 4 >= xml.size()) return starts;
      if (isTagEnd(xml[at + 4])) break;
      at += 4;
    }
    starts.push_back(at);
  }
  return starts;
}

}  // namespace

StretchPlan StretchPlan::perProcessor() {
  // Each stretch counts the uses of every shared string apart, so their number stays bounded.
  constexpr unsigned kMaxThreads = 8;
  StretchPlan plan;
  plan.maxStretches = std::clamp(os::processorsAvailable(), 1u, kMaxThreads);
  plan.giveBackRead = true;
  return plan;
}

Status SheetReader::read(std::string_view xml, const SheetContext& context, const RowVisitor& visit,
                         SheetLayout* layout) {
  VisitedRows rows(visit);
  return read(xml, context, StretchPlan{}, rows, layout);
}

Status SheetReader::read(std::string_view xml, const SheetContext& context, const StretchPlan& plan,
                         RowStretches& rows, SheetLayout* layout, const ReadOnce* once) {
  bool fits = true;
  bool discarded = false;
  Status status = readInStretches(xml, context, plan, rows, layout, once, fits, discarded);
  // Once XML has been given back, a stretch that ran past its end may have read bytes that were
  // gone: its error, too, is known only from a reading of the whole document again.
  if (fits && (status || !discarded)) return status;
  if (context.stringUses != nullptr)
    std::fill(context.stringUses->begin(), context.stringUses->end(), 0);
  if (discarded) {
    auto again = once->refill();
    if (!again) return fail(again.error());
    xml = *again;
  }
  return readInStretches(xml, context, StretchPlan{}, rows, layout, nullptr, fits, discarded);
}

Status SheetReader::readInStretches(std::string_view xml, const SheetContext& context,
                                    const StretchPlan& plan, RowStretches& rows,
                                    SheetLayout* layout, const ReadOnce* once, bool& fits,
                                    bool& discarded) {
  using Outcome = Stretch::Outcome;
  fits = true;
  discarded = false;
  const size_t count =
      std::clamp<size_t>(xml.size() / std::max<size_t>(plan.minBytes, 1), 1, plan.maxStretches);
  rows.start(count);
  XmlScanner x(xml);

  // Find <sheetData>, the child of the root.
  for (;;) {
    const Token t = x.next();
    if (t == Token::Error) return fail(x.error());
    if (t == Token::Done) return {};
    if (t == Token::Start && x.depth() == 2) {
      if (x.name() == "sheetData") break;
      if (!x.skipElement()) return fail(x.error());
    }
  }
  if (layout != nullptr) {
    *layout = SheetLayout{};
    layout->rowsBegin = x.position();
  }
  Stretch first;
  first.once = once;
  // A sheet without rows has no layout to keep.
  first.layout = x.selfClosing() ? nullptr : layout;
  // The other stretches need row 0 (the header) before they begin.
  first.pauseAfterFirstRow = count > 1;
  if (auto s = readStretch(x, context, rows, first); !s || first.outcome != Outcome::Paused) {
    discarded = first.discarded;
    return s;
  }
  first.pauseAfterFirstRow = false;
  const std::vector<size_t> starts = stretchStarts(xml, x.position(), count);
  if (starts.empty()) {
    Status s = readStretch(x, context, rows, first);
    discarded = first.discarded;
    return s;
  }
  first.end = starts.front();

  // What the thread of each further stretch works on, each a cache line apart from the others.
  struct alignas(64) Helper {
    Stretch stretch;
    SheetReader reader;
    SheetLayout layout;
    std::vector<uint32_t> uses;
    Status result;
  };
  const size_t others = starts.size();
  std::atomic<bool> abandoned{false};
  std::vector<Helper> helpers(others);
  std::vector<std::thread> threads;
  threads.reserve(others);
  for (size_t k = 0; k < others; ++k) {
    Helper& h = helpers[k];
    h.stretch.index = k + 1;
    h.stretch.end = k + 1 < others ? starts[k + 1] : SIZE_MAX;
    h.stretch.abandoned = &abandoned;
    h.stretch.lastRowKnown = h.stretch.emittedKnown = false;
    h.stretch.once = once;
    if (first.layout != nullptr) {
      h.layout.width = first.layout->width;
      h.stretch.layout = &h.layout;
    }
    if (context.stringUses != nullptr) h.uses.assign(context.stringUses->size(), 0);
    XmlScanner at = x;
    at.advanceTo(starts[k]);
    try {
      threads.emplace_back([&context, &rows, &abandoned, &h, at, last = k + 1 == others]() mutable {
        SheetContext own = context;
        // The counts are made ready on the stretch's own thread, beside the others.
        if (context.stringUses != nullptr) own.stringUses = &h.uses;
        h.result = h.reader.readStretch(at, own, rows, h.stretch);
        const Outcome expected = last ? Outcome::Finished : Outcome::ReachedNext;
        if (!h.result || h.stretch.outcome != expected) abandoned = true;
      });
    } catch (const std::system_error&) {
      abandoned = true;  // no thread to be had: the sheet is read again in one
      break;
    }
  }
  Status status = readStretch(x, context, rows, first);
  if (!status || first.outcome != Outcome::ReachedNext) abandoned = true;
  for (std::thread& t : threads) t.join();
  discarded = first.discarded;
  for (const Helper& h : helpers) discarded = discarded || h.stretch.discarded;
  // The first stretch reads as a single one would, unless it ran into XML given back.
  if (!status) return status;

  // Each stretch must have ended where the next began, and its rows must come before the next's.
  fits = first.outcome == Outcome::ReachedNext && threads.size() == others;
  size_t lastRow = first.lastRow;
  for (size_t k = 0; k < others && fits; ++k) {
    const Stretch& s = helpers[k].stretch;
    const Outcome expected = k + 1 < others ? Outcome::ReachedNext : Outcome::Finished;
    fits = helpers[k].result && s.outcome == expected && s.firstRow > lastRow;
    lastRow = s.lastRow;
  }
  if (!fits) return {};

  size_t emitted = first.emitted;
  for (size_t k = 0; k < others; ++k) {
    const Stretch& s = helpers[k].stretch;
    if (!s.emittedKnown) continue;
    while (emitted < s.firstGiven) rows.row(k, emitted++, {});
    emitted = s.emitted;
  }
  if (first.layout != nullptr) {
    size_t rowCount = first.layout->rows.size();
    for (const Helper& h : helpers) rowCount += h.layout.rows.size();
    first.layout->rows.reserve(rowCount);
    for (const Helper& h : helpers) first.layout->rows.append(h.layout.rows);
    first.layout->rowsEnd = helpers.back().layout.rowsEnd;
  }
  if (context.stringUses != nullptr) {
    for (const Helper& h : helpers) {
      for (size_t i = 0; i < h.uses.size(); ++i) (*context.stringUses)[i] += h.uses[i];
    }
  }
  return {};
}

}  // namespace gridmill::xlsx
