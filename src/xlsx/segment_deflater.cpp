#include "xlsx/segment_deflater.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <new>

namespace gridmill::xlsx {

namespace {

// Raw deflate, without the zlib header and trailer: the zip entry holds the bare stream.
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;

// zlib takes lengths as unsigned int: larger inputs go in pieces.
constexpr size_t kMaxPiece = std::numeric_limits<uInt>::max();

}  // namespace

struct SegmentDeflater::Streams {
  std::array<z_stream, 10> deflaters{};  // by level; one made on first use
  std::array<bool, 10> deflaterReady{};
  z_stream inflater{};
  bool inflaterReady = false;

  ~Streams() {
    for (size_t level = 0; level < deflaters.size(); ++level) {
      if (deflaterReady[level]) deflateEnd(&deflaters[level]);
    }
    if (inflaterReady) inflateEnd(&inflater);
  }
};

int segmentLevelFor(size_t size) {
  if (size >= (size_t{4} << 20)) return 2;
  if (size >= (size_t{256} << 10)) return 3;
  return 6;
}

SegmentDeflater::SegmentDeflater() : streams_(std::make_unique<Streams>()) {}
SegmentDeflater::~SegmentDeflater() = default;

Status SegmentDeflater::deflate(std::string_view content, int level, std::string& out) {
  // Memory running out fails the deflation as any other failure of it does.
  try {
    if (faults_ != nullptr) faults_->beforeDeflate();
    return deflateAt(content, std::clamp(level, 1, 9), out);
  } catch (const std::bad_alloc&) {
    return fail("out of memory deflating");
  }
}

Status SegmentDeflater::deflateAt(std::string_view content, int level, std::string& out) {
  z_stream& z = streams_->deflaters[static_cast<size_t>(level)];
  if (!streams_->deflaterReady[static_cast<size_t>(level)]) {
    if (deflateInit2(&z, level, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK)
      return fail("out of memory");
    streams_->deflaterReady[static_cast<size_t>(level)] = true;
  } else if (deflateReset(&z) != Z_OK) {
    return fail("deflate reset failed");
  }
  // A full flush needs room for the flush marker and the pending bits beyond the bound.
  out.resize(deflateBound(&z, static_cast<uLong>(content.size())) + 16);
  size_t written = 0;
  size_t taken = 0;
  for (;;) {
    const size_t piece = std::min(content.size() - taken, kMaxPiece);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + taken));
    z.avail_in = static_cast<uInt>(piece);
    const bool lastPiece = taken + piece == content.size();
    do {
      if (out.size() - written < 64) out.resize(out.size() * 2 + 64);
      const size_t room = std::min(out.size() - written, kMaxPiece);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + written);
      z.avail_out = static_cast<uInt>(room);
      const int r = ::deflate(&z, lastPiece ? Z_FULL_FLUSH : Z_NO_FLUSH);
      if (r != Z_OK && r != Z_BUF_ERROR) return fail("deflate failed");
      written += room - z.avail_out;
    } while (z.avail_out == 0 || z.avail_in != 0);
    taken += piece;
    if (lastPiece) break;
  }
  out.resize(written);
  return {};
}

Status SegmentDeflater::inflate(std::string_view deflated, size_t size, std::string& out) {
  z_stream& z = streams_->inflater;
  if (!streams_->inflaterReady) {
    if (inflateInit2(&z, kRawWindowBits) != Z_OK) return fail("out of memory");
    streams_->inflaterReady = true;
  } else if (inflateReset(&z) != Z_OK) {
    return fail("inflate reset failed");
  }
  const size_t start = out.size();
  out.resize(start + size);
  size_t taken = 0;
  size_t given = 0;
  while (taken < deflated.size() || given < size) {
    const size_t inPiece = std::min(deflated.size() - taken, kMaxPiece);
    const size_t outPiece = std::min(size - given, kMaxPiece);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data() + taken));
    z.avail_in = static_cast<uInt>(inPiece);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + start + given);
    z.avail_out = static_cast<uInt>(outPiece);
    const int r = ::inflate(&z, Z_SYNC_FLUSH);
    taken += inPiece - z.avail_in;
    given += outPiece - z.avail_out;
    if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) break;
    if (inPiece == z.avail_in && outPiece == z.avail_out) break;  // no progress
  }
  if (taken != deflated.size() || given != size) {
    out.resize(start);
    return fail("damaged segment");
  }
  return {};
}

uint32_t SegmentDeflater::crc(std::string_view content) {
  return static_cast<uint32_t>(libdeflate_crc32(0, content.data(), content.size()));
}

uint32_t SegmentDeflater::combine(uint32_t crcA, uint32_t crcB, size_t sizeB) {
  return static_cast<uint32_t>(crc32_combine(crcA, crcB, static_cast<z_off_t>(sizeB)));
}

}  // namespace gridmill::xlsx
