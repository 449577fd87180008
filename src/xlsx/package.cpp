#include "xlsx/package.h"

#include <libdeflate.h>
#include <zip.h>

#include <array>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "text/text.h"
#include "xlsx/segment_deflater.h"

namespace gridmill::xlsx {

namespace {

// A part larger than this is refused, and so is one that claims to inflate to more than deflate
// can produce from its stored size.
constexpr uint64_t kMaxPartSize = uint64_t{1} << 31;
constexpr uint64_t kMaxDeflateRatio = 1032;

std::string zipReason(zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_NOZIP) return "not a zip archive";
  std::string text = zip_error_strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// From this size on, a part's CRC is worked out in pieces on several threads and combined: the
// reading of a large sheet waits for it.
constexpr size_t kCrcInPiecesFrom = size_t{8} << 20;
constexpr size_t kCrcPieces = 4;

uint32_t crcOf(const char* data, size_t size) {
  if (size < kCrcInPiecesFrom) return static_cast<uint32_t>(libdeflate_crc32(0, data, size));
  const size_t piece = size / kCrcPieces;
  auto length = [&](size_t k) { return k + 1 < kCrcPieces ? piece : size - piece * k; };
  std::array<uint32_t, kCrcPieces> crcs{};
  auto pieceCrc = [&](size_t k) {
    crcs[k] = static_cast<uint32_t>(libdeflate_crc32(0, data + piece * k, length(k)));
  };
  size_t started = 1;
  {
    std::vector<std::jthread> threads;
    try {
      for (; started < kCrcPieces; ++started) threads.emplace_back(pieceCrc, started);
    } catch (const std::system_error&) {
      // The pieces no thread took are worked out here.
    }
    for (size_t k = started; k < kCrcPieces; ++k) pieceCrc(k);
    pieceCrc(0);
  }
  uint32_t crc = crcs[0];
  for (size_t k = 1; k < kCrcPieces; ++k) crc = SegmentDeflater::combine(crc, crcs[k], length(k));
  return crc;
}

Status checkMethod(const Package::Entry& entry) {
  if (entry.method == ZIP_CM_DEFLATE || entry.method == ZIP_CM_STORE) return {};
  return fail("compression method " + std::to_string(entry.method) + " of " + entry.name +
              " is not supported");
}

}  // namespace

bool Package::plausible(const Entry& e) {
  if (e.size > kMaxPartSize) return false;
  if (e.method == ZIP_CM_STORE) return e.size == e.storedSize;
  return e.size <= e.storedSize * kMaxDeflateRatio + 1024;
}

Package::Package(Package&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      stored_(std::move(other.stored_)),
      archive_(std::exchange(other.archive_, nullptr)),
      inflater_(std::move(other.inflater_)),
      entries_(std::move(other.entries_)),
      byName_(std::move(other.byName_)) {}

Package& Package::operator=(Package&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    bytes_ = std::move(other.bytes_);
    stored_ = std::move(other.stored_);
    archive_ = std::exchange(other.archive_, nullptr);
    inflater_ = std::move(other.inflater_);
    entries_ = std::move(other.entries_);
    byName_ = std::move(other.byName_);
  }
  return *this;
}

Package::~Package() {
  if (archive_ != nullptr) zip_discard(archive_);
}

Inflater::Inflater() : decompressor_(libdeflate_alloc_decompressor()) {
  if (decompressor_ == nullptr) throw std::bad_alloc();
}

Inflater::~Inflater() { libdeflate_free_decompressor(decompressor_); }

Result<Package> Package::open(os::LargeBuffer bytes) {
  Package p;
  p.bytes_ = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(p.bytes_.data(), p.bytes_.size(), 0, &error);
  if (source == nullptr) {
    std::string reason = zipReason(&error);
    zip_error_fini(&error);
    return fail(reason);
  }
  p.archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (p.archive_ == nullptr) {
    zip_source_free(source);
    std::string reason = zipReason(&error);
    zip_error_fini(&error);
    return fail(reason);
  }
  zip_error_fini(&error);
  try {
    p.inflater_ = std::make_unique<Inflater>();
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }

  const zip_int64_t count = zip_get_num_entries(p.archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(p.archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    const zip_uint64_t need =
        ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    if ((st.valid & need) != need) continue;
    Entry e;
    e.name = st.name;
    e.index = static_cast<uint64_t>(i);
    e.method = st.comp_method;
    e.storedSize = st.comp_size;
    e.size = st.size;
    e.crc = st.crc;
    e.modified = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
    e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    if (e.storedSize > p.bytes_.size())
      return fail("damaged zip archive: entry " + e.name + " is larger than the archive");
    p.byName_.emplace(text::asciiLower(e.name), p.entries_.size());
    p.entries_.push_back(std::move(e));
  }
  return p;
}

os::LargeBuffer Package::releaseBytes() {
  if (archive_ != nullptr) zip_discard(archive_);
  archive_ = nullptr;
  entries_.clear();
  byName_.clear();
  return std::move(bytes_);
}

const Package::Entry* Package::find(std::string_view name) const {
  const auto it = byName_.find(text::asciiLower(name));
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

Status Package::readStored(const Entry& entry, os::LargeBuffer& out) {
  if (entry.encrypted) return fail("encrypted part " + entry.name + " is not supported");
  zip_file_t* f = zip_fopen_index(archive_, entry.index, ZIP_FL_COMPRESSED);
  if (f == nullptr)
    return fail("cannot read " + entry.name + ": " + zipReason(zip_get_error(archive_)));
  out.resize(static_cast<size_t>(entry.storedSize));
  const zip_int64_t n = zip_fread(f, out.data(), entry.storedSize);
  zip_fclose(f);
  if (n < 0 || static_cast<uint64_t>(n) != entry.storedSize)
    return fail("cannot read " + entry.name + ": truncated entry");
  return {};
}

Status Inflater::inflate(const Package::Entry& entry, std::string_view stored, char* out) {
  if (auto s = checkMethod(entry); !s) return s;
  if (entry.method == ZIP_CM_STORE) {
    if (entry.size != 0) std::memcpy(out, stored.data(), static_cast<size_t>(entry.size));
  } else {
    size_t actual = 0;
    const auto r = libdeflate_deflate_decompress(decompressor_, stored.data(), stored.size(), out,
                                                 static_cast<size_t>(entry.size), &actual);
    if (r != LIBDEFLATE_SUCCESS || actual != entry.size)
      return fail("damaged zip entry " + entry.name + ": bad deflate data");
  }
  if (crcOf(out, static_cast<size_t>(entry.size)) != entry.crc)
    return fail("damaged zip entry " + entry.name + ": CRC mismatch");
  return {};
}

Status Package::inflate(const Entry& entry, char* out) {
  if (auto s = readStored(entry, stored_); !s) return s;
  return inflater_->inflate(entry, stored_.view(), out);
}

Status Package::read(const Entry& entry, os::LargeBuffer& out) {
  if (entry.encrypted) return fail("encrypted part " + entry.name + " is not supported");
  if (!plausible(entry)) return fail("damaged zip entry " + entry.name + ": implausible size");
  out.clear();  // what it held is not copied into a larger buffer
  out.resize(static_cast<size_t>(entry.size));
  return inflate(entry, out.data());
}

Status Package::read(const Entry& entry, std::string& out) {
  if (entry.encrypted) return fail("encrypted part " + entry.name + " is not supported");
  if (!plausible(entry)) return fail("damaged zip entry " + entry.name + ": implausible size");
  out.resize(static_cast<size_t>(entry.size));
  return inflate(entry, out.data());
}

}  // namespace gridmill::xlsx
