// Package is the zip container of a workbook, read from its bytes held in memory: the entries
// (parts) by name, their content inflated on demand into a caller's buffer, and their stored
// (compressed) bytes for copying unchanged into a new package. An Inflater turns stored bytes
// into the content on another thread.
// Thread-safety: a Package is used by one thread at a time; each Inflater too, and an Inflater
// needs nothing of a package, so that a part whose stored bytes were read can be inflated
// beside the package's own reads.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "os/large_buffer.h"

struct zip;
struct libdeflate_decompressor;

namespace gridmill::xlsx {

class Inflater;

class Package {
 public:
  struct Entry {
    std::string name;
    uint64_t index = 0;
    uint16_t method = 0;  // 0 stored, 8 deflated
    uint64_t storedSize = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    std::time_t modified = 0;
    bool encrypted = false;
  };

  // Reads the zip directory of bytes, which the package keeps. The error says what is wrong
  // ("not a zip archive", ...).
  static Result<Package> open(os::LargeBuffer bytes);

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  const std::vector<Entry>& entries() const { return entries_; }
  // The entry of a part name, letter case ignored as the package format asks; nullptr if none.
  const Entry* find(std::string_view name) const;
  // Whether the size an entry claims is one it can have; read refuses the others.
  static bool plausible(const Entry& entry);
  // The content of an entry into out (replacing what out held), checked against its CRC.
  Status read(const Entry& entry, os::LargeBuffer& out);
  Status read(const Entry& entry, std::string& out);
  // The entry's bytes as stored in the archive (deflated or stored).
  Status readStored(const Entry& entry, os::LargeBuffer& out);
  const os::LargeBuffer& bytes() const { return bytes_; }
  // Gives back the buffer that holds the stored bytes of the last entry read.
  void releaseReadBuffer() { stored_.release(); }
  // Gives up the package's bytes (for reuse as a buffer); the package is empty afterwards.
  os::LargeBuffer releaseBytes();

 private:
  Package() = default;
  Status inflate(const Entry& entry, char* out);

  os::LargeBuffer bytes_;
  os::LargeBuffer stored_;
  zip* archive_ = nullptr;
  std::unique_ptr<Inflater> inflater_;
  std::vector<Entry> entries_;
  // The position in entries_ of each name, its ASCII letters in lower case; the first entry of a
  // name wins.
  std::unordered_map<std::string, size_t> byName_;
};

class Inflater {
 public:
  // Throws std::bad_alloc when there is no memory for the decompressor.
  Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater();

  // The content of an entry from its stored bytes (Package::readStored) into out, which holds
  // entry.size bytes, checked against its CRC.
  Status inflate(const Package::Entry& entry, std::string_view stored, char* out);

 private:
  libdeflate_decompressor* decompressor_;
};

}  // namespace gridmill::xlsx
