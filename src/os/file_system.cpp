#include "os/file_system.h"

#include <atomic>
#include <chrono>
#include <climits>

#include "os/descriptor.h"
#include "os/paths.h"
#include "os/system.h"
#include "os/temporary_files.h"

namespace gridmill::os {

namespace {

// A temporary file's name beside the file it replaces: ".<stem>.<pid>.<counter>.<clock>.tmp". The
// process id, a counter and the clock make a name no other process picks at the same moment, and
// the process id tells whose it is.
constexpr std::string_view kTemporaryEnd = ".tmp";

std::string temporaryPrefix(std::string_view stem) { return "." + std::string(stem) + "."; }

// The writer's process id of a name that temporaryFileName gave for stem, or 0 for any other name.
unsigned long temporaryWriter(std::string_view name, std::string_view stem) {
  const std::string prefix = temporaryPrefix(stem);
  if (name.size() <= prefix.size() + kTemporaryEnd.size() || !name.starts_with(prefix) ||
      !name.ends_with(kTemporaryEnd))
    return 0;
  name = name.substr(prefix.size(), name.size() - prefix.size() - kTemporaryEnd.size());
  // Three numbers, separated by points.
  int64_t pid = 0;
  int field = 0;
  bool digits = false;
  for (const char c : name) {
    if (c == '.') {
      if (!digits) return 0;
      ++field;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      if (field == 0 && (pid = pid * 10 + (c - '0')) > INT_MAX) return 0;
      digits = true;
    } else {
      return 0;
    }
  }
  return field == 2 && digits ? static_cast<unsigned long>(pid) : 0;
}

}  // namespace

std::string temporaryFileName(std::string_view stem) {
  static std::atomic<uint64_t> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return temporaryPrefix(stem) + std::to_string(processID()) + "." +
         std::to_string(counter.fetch_add(1)) + "." +
         std::to_string(static_cast<uint64_t>(now) % 1000000007) + std::string(kTemporaryEnd);
}

Status FileSystem::writeAll(int handle, std::string_view data) {
  return writeWhole(handle, data, "write");
}

FileSystem& realFileSystem() {
  static FileSystem fs;
  return fs;
}

std::vector<std::string> removeStaleTemporaries(FileSystem& fs, const std::string& path) {
  std::vector<std::string> removed;
  auto target = fs.resolve(path);
  if (!target) return removed;
  const std::string directory = directoryOf(*target);
  const std::string stem = baseNameOf(*target);
  for (const std::string& name : namesInDirectory(directory)) {
    const unsigned long writer = temporaryWriter(name, stem);
    if (writer == 0 || processIsAlive(writer)) continue;
    std::string stale = joinPath(directory, name);
    if (removeIfUnheld(stale)) removed.push_back(std::move(stale));
  }
  return removed;
}

Result<FileIdentity> replaceFile(FileSystem& fs, const std::string& path, std::string_view data) {
  return replaceFile(fs, path, [data](const PieceWriter& write) { return write(data); });
}

Result<FileIdentity> replaceFile(FileSystem& fs, const std::string& path,
                                 const ContentProducer& content,
                                 const ReplacedFileCloser& closeReplaced) {
  auto target = fs.resolve(path);
  if (!target) return fail(target.error());
  auto old = fs.status(*target);
  if (!old) return fail(old.error());
  const std::string directory = directoryOf(*target);
  std::string temporary;
  auto handle = fs.createTemporary(directory, baseNameOf(*target), temporary);
  if (!handle) return fail(handle.error());

  FileIdentity written;
  auto steps = [&]() -> Status {
    const int fd = *handle;
    uint64_t offset = 0;
    auto writePiece = [&fs, fd, &offset](std::string_view piece) -> Status {
      if (auto s = fs.writeAll(fd, piece); !s) return s;
      fs.startWriteback(fd, offset, piece.size());
      offset += piece.size();
      return {};
    };
    if (auto s = content(writePiece); !s) return s;
    // The owner first: changing it may clear the set-user-ID bits that the mode then restores.
    // Only a privileged process may give the file away, so a refusal is no failure.
    (void)fs.setOwner(*handle, old->owner, old->group);
    if (auto s = fs.setPermissions(*handle, old->permissions); !s) return s;
    if (auto s = fs.sync(*handle); !s) return s;
    auto st = fs.status(*handle);
    if (!st) return fail(st.error());
    written = st->identity;
    return {};
  };
  Status done = steps();
  const Status closed = fs.close(*handle);
  if (done && !closed) done = closed;
  // The rename then only takes the old file's name; its blocks are freed at the last close.
  const int held = done && closeReplaced ? fs.holdOpen(*target) : -1;
  if (done) done = fs.rename(temporary, *target);
  if (!done) (void)fs.remove(temporary);
  if (done) done = fs.syncDirectory(directory);
  if (held >= 0) closeReplaced(held);
  if (!done) return fail(done.error());
  return written;
}

}  // namespace gridmill::os
