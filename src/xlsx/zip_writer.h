// ZipWriter builds a zip archive in a buffer from entries whose stored bytes are ready: parts
// copied unchanged from another archive, and parts deflated by Deflater. Archives that would need
// the zip64 extensions (4 GiB, 65,535 entries) are refused.
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/large_buffer.h"

struct libdeflate_compressor;

namespace gridmill::xlsx {

struct ZipEntryHeader {
  std::string name;
  uint16_t method = 8;  // 0 stored, 8 deflated
  uint32_t crc = 0;
  uint64_t size = 0;        // of the content
  uint64_t storedSize = 0;  // of the bytes in the archive
  std::time_t modified = 0;
};

class ZipWriter {
 public:
  // Starts an archive in out, replacing what out held. When given, filled is told the size of
  // out each time bytes were appended, the archive's final bytes up to there; those bytes are
  // being read elsewhere, so out never moves: an entry or a directory that does not fit in its
  // capacity is refused (make room for archiveSize first).
  explicit ZipWriter(os::LargeBuffer& out, std::function<void(size_t)> filled = nullptr);
  // The bytes an archive of entries with these names and stored sizes takes.
  static uint64_t archiveSize(std::span<const std::pair<size_t, uint64_t>> nameAndStoredSizes);
  // Appends an entry with its stored bytes.
  Status add(const ZipEntryHeader& header, std::string_view stored);
  // The same with the stored bytes in pieces, one after the other.
  Status add(const ZipEntryHeader& header, std::span<const std::string_view> pieces);
  // Writes the central directory; the archive is then complete.
  Status finish();

 private:
  struct Written {
    ZipEntryHeader header;
    uint64_t offset;
  };
  // Whether n more bytes may be appended: always, unless out must stay in place.
  bool fits(uint64_t n) const;
  os::LargeBuffer& out_;
  std::function<void(size_t)> filled_;
  std::vector<Written> written_;
};

// Deflates part contents with libdeflate, keeping one compressor per level.
class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater();

  // Deflates content into out (replacing what it held) and fills the header's method, CRC and
  // sizes. Content that does not shrink is stored instead.
  Status deflate(std::string_view content, int level, os::LargeBuffer& out, ZipEntryHeader& header);

 private:
  libdeflate_compressor* compressors_[13] = {};
};

// The level at which a part of this size is deflated: fast for the large sheets, whose
// compression is the largest cost of a save, thorough for the small parts.
int deflateLevelFor(size_t size);

}  // namespace gridmill::xlsx
