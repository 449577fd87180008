#include "xlsx/segment_deflater.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <new>

#include "xlsx/deflate_stream_end.h"

namespace gridmill::xlsx {

struct SegmentDeflater::Streams {
  std::array<libdeflate_compressor*, 13> compressors{};  // by level; one made on first use
  libdeflate_decompressor* decompressor = nullptr;
  std::string room;   // what the compressor writes
  std::string whole;  // a segment closed by the final block, as the decompressor takes it

  ~Streams() {
    for (libdeflate_compressor* c : compressors) {
      if (c != nullptr) libdeflate_free_compressor(c);
    }
    if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
  }
};

SegmentDeflater::SegmentDeflater() : streams_(std::make_unique<Streams>()) {}
SegmentDeflater::~SegmentDeflater() = default;

Status SegmentDeflater::deflate(std::string_view content, int level, std::string& out) {
  // Memory running out fails the deflation as any other failure of it does.
  try {
    if (faults_ != nullptr) faults_->beforeDeflate();
    return deflateAt(content, std::clamp(level, 1, 12), out);
  } catch (const std::bad_alloc&) {
    return fail("out of memory deflating");
  }
}

// The stream the compressor makes is complete: its last block says it is the last, and its bits
// end anywhere in its last byte. The mark is cleared, and an empty stored block (three bits of
// header, the rest of its byte, a length of 0 and its complement) takes the end to a byte's
// boundary, as a full flush would; the zeros after the end-of-block code hold its header when
// there are three or more of them.
Status SegmentDeflater::deflateAt(std::string_view content, int level, std::string& out) {
  libdeflate_compressor*& c = streams_->compressors[static_cast<size_t>(level)];
  if (c == nullptr) c = libdeflate_alloc_compressor(level);
  if (c == nullptr) return fail("out of memory deflating");
  // Into the deflater's own room, whose pages are in use already, and then into out at its size:
  // fresh memory costs more than the copy, and a part keeps each segment's string.
  std::string& room = streams_->room;
  room.resize(libdeflate_deflate_compress_bound(c, content.size()) + 5);
  const size_t n =
      libdeflate_deflate_compress(c, content.data(), content.size(), room.data(), room.size());
  if (n == 0) return fail("deflate failed");
  room.resize(n);
  auto end = findStreamEnd(room);
  if (!end || end->contentSize != content.size() || (end->endBit + 7) / 8 != n)
    return fail("deflate failed");
  room[end->lastHeaderBit / 8] =
      static_cast<char>(room[end->lastHeaderBit / 8] & ~(1 << (end->lastHeaderBit % 8)));
  const size_t freeBits = (8 - end->endBit % 8) % 8;
  if (freeBits != 0) {
    room.back() = static_cast<char>(room.back() & ((1 << (8 - freeBits)) - 1));
    if (freeBits < 3) room.push_back('\0');
    room.append("\0\0\xff\xff", 4);
  }
  out.assign(room);
  return {};
}

Status SegmentDeflater::inflate(std::string_view deflated, size_t size, std::string& out) {
  if (streams_->decompressor == nullptr) streams_->decompressor = libdeflate_alloc_decompressor();
  if (streams_->decompressor == nullptr) return fail("out of memory");
  std::string& whole = streams_->whole;
  whole.assign(deflated);
  whole.append(kFinalBlock);
  const size_t start = out.size();
  out.resize(start + size);
  size_t taken = 0;
  if (libdeflate_deflate_decompress_ex(streams_->decompressor, whole.data(), whole.size(),
                                       out.data() + start, size, &taken,
                                       nullptr) != LIBDEFLATE_SUCCESS ||
      taken != whole.size()) {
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
