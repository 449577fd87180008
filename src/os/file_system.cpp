#include "os/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace gridmill::os {

namespace {

std::string reason(int error) {
  char buf[256];
  std::string text = strerror_r(error, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

tl::unexpected<Error> systemError(std::string_view what, const std::string& path) {
  return fail(std::string(what) + " " + path + ": " + reason(errno));
}

FileStatus statusOf(const struct stat& st) {
  FileStatus s;
  s.identity.device = static_cast<uint64_t>(st.st_dev);
  s.identity.inode = static_cast<uint64_t>(st.st_ino);
  s.identity.size = static_cast<uint64_t>(st.st_size);
  s.identity.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.permissions = st.st_mode & 07777;
  s.owner = st.st_uid;
  s.group = st.st_gid;
  return s;
}

// A temporary file's name beside the file it replaces: ".<stem>.<pid>.<counter>.<clock>.tmp". The
// process id, a counter and the clock make a name no other process picks at the same moment, and
// the process id tells whose it is.
constexpr std::string_view kTemporaryEnd = ".tmp";

std::string temporaryPrefix(std::string_view stem) { return "." + std::string(stem) + "."; }

std::string temporaryName(std::string_view stem) {
  static std::atomic<uint64_t> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return temporaryPrefix(stem) + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1)) + "." +
         std::to_string(static_cast<uint64_t>(now) % 1000000007) + std::string(kTemporaryEnd);
}

// The writer's process id of a name that temporaryName gave for stem, or 0 for any other name.
pid_t temporaryWriter(std::string_view name, std::string_view stem) {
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
  return field == 2 && digits ? static_cast<pid_t>(pid) : 0;
}

bool processIsAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes the file at path when it is a regular file that no process holds locked: its writer
// locked it when it made it, and the lock went with the writer's last descriptor.
bool removeUnlocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {
  }, named{};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
      ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino)
    removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<std::string> FileSystem::resolve(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return systemError("resolve", path);
  return std::string(buf);
}

Result<FileStatus> FileSystem::status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return systemError("stat", path);
  return statusOf(st);
}

Status FileSystem::readWhole(const std::string& path, LargeBuffer& out, FileStatus& status) {
  // Without blocking: opening a FIFO waits for a writer, perhaps for ever, and a device may
  // block as well. Whatever is no regular file is refused below, before it is read.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return systemError("open", path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto err = systemError("stat", path);
    ::close(fd);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("open " + path + ": not a regular file");
  }
  status = statusOf(st);
  out.clear();
  out.reserve(static_cast<size_t>(st.st_size) + 1);
  for (;;) {
    if (out.size() == out.capacity()) out.reserve(out.capacity() * 2);
    const ssize_t n = ::read(fd, out.data() + out.size(), out.capacity() - out.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = systemError("read", path);
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    out.resize(out.size() + static_cast<size_t>(n));
  }
  ::close(fd);
  status.identity.size = out.size();
  return {};
}

Result<int> FileSystem::createTemporary(const std::string& directory, const std::string& stem,
                                        std::string& createdPath) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = directory + "/" + temporaryName(stem);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Held until the descriptor closes, also when the process is killed: a file that nobody
      // holds locked and whose writer is gone is left over (removeStaleTemporaries).
      (void)::flock(fd, LOCK_EX | LOCK_NB);
      createdPath = std::move(path);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR)
      return systemError("create temporary file in", directory);
  }
  return fail("create temporary file in " + directory + ": too many name clashes");
}

Status FileSystem::writeAll(int handle, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(handle, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write: " + reason(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status FileSystem::setPermissions(int handle, uint32_t permissions) {
  if (::fchmod(handle, static_cast<mode_t>(permissions)) != 0)
    return fail("chmod: " + reason(errno));
  return {};
}

Status FileSystem::setOwner(int handle, uint32_t owner, uint32_t group) {
  if (::fchown(handle, owner, group) != 0) return fail("chown: " + reason(errno));
  return {};
}

Status FileSystem::sync(int handle) {
  if (::fsync(handle) != 0) return fail("fsync: " + reason(errno));
  return {};
}

Result<FileStatus> FileSystem::status(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return fail("stat: " + reason(errno));
  return statusOf(st);
}

Status FileSystem::close(int handle) {
  // The descriptor is gone even when close reports an error, so it is never retried.
  if (::close(handle) != 0 && errno != EINTR) return fail("close: " + reason(errno));
  return {};
}

Status FileSystem::rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return systemError("rename " + from + " to", to);
  return {};
}

Status FileSystem::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return systemError("remove", path);
  return {};
}

Status FileSystem::syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemError("open directory", directory);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) {
    errno = err;
    return systemError("fsync directory", directory);
  }
  return {};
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
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return removed;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t writer = temporaryWriter(entry->d_name, stem);
    if (writer <= 0 || processIsAlive(writer)) continue;
    std::string stale = directory + "/" + entry->d_name;
    if (removeUnlocked(stale)) removed.push_back(std::move(stale));
  }
  ::closedir(dir);
  return removed;
}

Result<FileIdentity> replaceFile(FileSystem& fs, const std::string& path, std::string_view data) {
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
    if (auto s = fs.writeAll(*handle, data); !s) return s;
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
  if (done) done = fs.rename(temporary, *target);
  if (!done) {
    (void)fs.remove(temporary);
    return fail(done.error());
  }
  if (auto s = fs.syncDirectory(directory); !s) return fail(s.error());
  return written;
}

}  // namespace gridmill::os
