// Segment is one deflated piece of a part kept in pieces: its XML deflated on its own, ending on
// a full flush (SegmentDeflater), with the CRC-32 and length of that XML. A part is its segments
// in order, closed by the final block.
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "xlsx/segment_deflater.h"

namespace gridmill::xlsx {

struct Segment {
  std::string deflated;  // ends on a full flush
  uint32_t crc = 0;
  size_t size = 0;  // of the XML

  // Deflates xml at level into this segment.
  Status fill(std::string_view xml, int level, SegmentDeflater& deflater) {
    if (auto s = deflater.deflate(xml, level, deflated); !s) return s;
    crc = SegmentDeflater::crc(xml);
    size = xml.size();
    return {};
  }
};

// A part made of a head, runs (of a type derived from Segment) and a tail, as a zip entry
// stores it: the CRC-32 and length of its XML, and its deflated bytes in pieces.
template <class Runs>
uint32_t partCrc(const Segment& head, const Runs& runs, const Segment& tail) {
  uint32_t crc = head.crc;
  for (const Segment& run : runs) crc = SegmentDeflater::combine(crc, run.crc, run.size);
  return SegmentDeflater::combine(crc, tail.crc, tail.size);
}

template <class Runs>
uint64_t partSize(const Segment& head, const Runs& runs, const Segment& tail) {
  uint64_t size = head.size + tail.size;
  for (const Segment& run : runs) size += run.size;
  return size;
}

template <class Runs>
std::vector<std::string_view> partPieces(const Segment& head, const Runs& runs,
                                         const Segment& tail) {
  std::vector<std::string_view> pieces;
  pieces.reserve(runs.size() + 3);
  pieces.emplace_back(head.deflated);
  for (const Segment& run : runs) pieces.emplace_back(run.deflated);
  pieces.emplace_back(tail.deflated);
  pieces.push_back(SegmentDeflater::kFinalBlock);
  return pieces;
}

}  // namespace gridmill::xlsx
