#include "xlsx/zip_writer.h"

#include <libdeflate.h>

#include <chrono>
#include <utility>

#include "os/local_time.h"

namespace gridmill::xlsx {

namespace {

constexpr uint64_t kZip32Limit = 0xFFFFFFFFu;
constexpr size_t kMaxEntries = 0xFFFF;
// The fixed parts of the records around an entry's name (no extra fields, no comments).
constexpr uint64_t kLocalHeaderBytes = 30;
constexpr uint64_t kDirectoryEntryBytes = 46;
constexpr uint64_t kDirectoryEndBytes = 22;

void put16(os::LargeBuffer& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(os::LargeBuffer& out, uint64_t v) {
  put16(out, static_cast<uint32_t>(v & 0xFFFF));
  put16(out, static_cast<uint32_t>((v >> 16) & 0xFFFF));
}

bool isAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The MS-DOS date and time fields of a moment, in local time as zip archives keep them.
void dosDateTime(std::time_t t, uint16_t& date, uint16_t& time) {
  using namespace std::chrono;
  const sys_seconds utc{seconds{t}};
  const sys_seconds local = utc + os::localUTCOffset(utc);
  const sys_days day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{local - day};
  int y = static_cast<int>(ymd.year());
  if (y < 1980) {
    date = (1 << 5) | 1;  // 1980-01-01, the earliest date the fields can hold
    time = 0;
    return;
  }
  if (y > 2107) y = 2107;
  date = static_cast<uint16_t>(((y - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                               static_cast<unsigned>(ymd.day()));
  time = static_cast<uint16_t>((hms.hours().count() << 11) | (hms.minutes().count() << 5) |
                               (hms.seconds().count() / 2));
}

void putHeaderFields(os::LargeBuffer& out, const ZipEntryHeader& h) {
  uint16_t date = 0, time = 0;
  dosDateTime(h.modified, date, time);
  put16(out, 20);                           // version needed: 2.0
  put16(out, isAscii(h.name) ? 0 : 0x800);  // flags: UTF-8 name
  put16(out, h.method);
  put16(out, time);
  put16(out, date);
  put32(out, h.crc);
  put32(out, h.storedSize);
  put32(out, h.size);
  put16(out, static_cast<uint32_t>(h.name.size()));
  put16(out, 0);  // extra field length
}

}  // namespace

ZipWriter::ZipWriter(os::LargeBuffer& out, std::function<void(size_t)> filled)
    : out_(out), filled_(std::move(filled)) {
  out_.clear();
}

uint64_t ZipWriter::archiveSize(std::span<const std::pair<size_t, uint64_t>> nameAndStoredSizes) {
  uint64_t size = kDirectoryEndBytes;
  for (const auto& [name, stored] : nameAndStoredSizes)
    size += kLocalHeaderBytes + kDirectoryEntryBytes + 2 * name + stored;
  return size;
}

bool ZipWriter::fits(uint64_t n) const { return !filled_ || out_.size() + n <= out_.capacity(); }

Status ZipWriter::add(const ZipEntryHeader& header, std::string_view stored) {
  return add(header, std::span<const std::string_view>(&stored, 1));
}

Status ZipWriter::add(const ZipEntryHeader& header, std::span<const std::string_view> pieces) {
  if (written_.size() >= kMaxEntries || header.size >= kZip32Limit ||
      header.storedSize >= kZip32Limit || out_.size() >= kZip32Limit || header.name.size() > 0xFFFF)
    return fail("workbook too large to write");
  uint64_t stored = 0;
  for (const std::string_view piece : pieces) stored += piece.size();
  if (!fits(kLocalHeaderBytes + header.name.size() + stored))
    return fail("workbook larger than the room made for it");
  written_.push_back({header, out_.size()});
  put32(out_, 0x04034b50);
  putHeaderFields(out_, header);
  out_.append(header.name);
  for (const std::string_view piece : pieces) {
    out_.append(piece);
    if (filled_) filled_(out_.size());
  }
  return {};
}

Status ZipWriter::finish() {
  uint64_t directoryBytes = kDirectoryEndBytes;
  for (const Written& w : written_) directoryBytes += kDirectoryEntryBytes + w.header.name.size();
  if (!fits(directoryBytes)) return fail("workbook larger than the room made for it");
  const uint64_t directory = out_.size();
  for (const Written& w : written_) {
    put32(out_, 0x02014b50);
    put16(out_, 20);  // version made by: 2.0, MS-DOS attributes
    putHeaderFields(out_, w.header);
    put16(out_, 0);  // comment length
    put16(out_, 0);  // disk number
    put16(out_, 0);  // internal attributes
    put32(out_, 0);  // external attributes
    put32(out_, w.offset);
    out_.append(w.header.name);
  }
  const uint64_t directorySize = out_.size() - directory;
  if (out_.size() >= kZip32Limit) return fail("workbook too large to write");
  put32(out_, 0x06054b50);
  put16(out_, 0);
  put16(out_, 0);
  put16(out_, static_cast<uint32_t>(written_.size()));
  put16(out_, static_cast<uint32_t>(written_.size()));
  put32(out_, directorySize);
  put32(out_, directory);
  put16(out_, 0);  // comment length
  if (filled_) filled_(out_.size());
  return {};
}

Deflater::~Deflater() {
  for (libdeflate_compressor* c : compressors_) {
    if (c != nullptr) libdeflate_free_compressor(c);
  }
}

Status Deflater::deflate(std::string_view content, int level, os::LargeBuffer& out,
                         ZipEntryHeader& header) {
  if (level < 1) level = 1;
  if (level > 12) level = 12;
  libdeflate_compressor*& c = compressors_[level];
  if (c == nullptr) c = libdeflate_alloc_compressor(level);
  if (c == nullptr) return fail("out of memory");
  header.size = content.size();
  header.crc = static_cast<uint32_t>(libdeflate_crc32(0, content.data(), content.size()));
  out.resize(libdeflate_deflate_compress_bound(c, content.size()));
  const size_t n =
      libdeflate_deflate_compress(c, content.data(), content.size(), out.data(), out.size());
  if (n == 0 || n >= content.size()) {
    out.clear();
    out.append(content);
    header.method = 0;
    header.storedSize = content.size();
    return {};
  }
  out.resize(n);
  header.method = 8;
  header.storedSize = n;
  return {};
}

int deflateLevelFor(size_t size) {
  if (size >= (size_t{4} << 20)) return 1;
  if (size >= (size_t{256} << 10)) return 3;
  return 6;
}

}  // namespace gridmill::xlsx
