/*
 * POSIX versions of the FileSystem steps. Each wraps one system call and turns a failure into a
 * message such as "stat /a/b: permission denied", built from errno. statusOf converts a struct
 * stat into the portable FileStatus. These are the steps that replaceFile combines, and readWhole,
 * which loads a file together with the status of that very file.
 */
#include "os/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "os/error_text.h"
#include "os/paths.h"

namespace gridmill::os {

namespace {

// This reads errno when it is called. So callers build it before a close that might change errno,
// as readWhole does.
tl::unexpected<Error> systemError(std::string_view what, const std::string& path) {
  return fail(std::string(what) + " " + path + ": " + errorText(errno));
}

FileStatus statusOf(const struct stat& st) {
  FileStatus s;
  s.identity.device = static_cast<uint64_t>(st.st_dev);
  s.identity.inode = static_cast<uint64_t>(st.st_ino);
  s.identity.size = static_cast<uint64_t>(st.st_size);
  // For example, 12 seconds and 500 nanoseconds give 12000000500.
  s.identity.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // The mask 07777 keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops
  // the file-type bits.
  s.permissions = st.st_mode & 07777;
  s.owner = st.st_uid;
  s.group = st.st_gid;
  return s;
}

}  // namespace

Result<std::string> FileSystem::resolve(const std::string& path) {
  char buf[PATH_MAX];
  // realpath also fails when the path does not exist, so a missing target fails here.
  if (::realpath(path.c_str(), buf) == nullptr) return systemError("resolve", path);
  return std::string(buf);
}

Result<FileStatus> FileSystem::status(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so this is the status of the file the link points to.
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
    // The error is built before close, since close may change errno.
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
  // One byte is reserved beyond the size, so an unchanged file needs no growth. For example, a
  // 100-byte file gets 101 bytes: the first read fills 100, and the second read, with one byte
  // free, returns 0.
  out.reserve(static_cast<size_t>(st.st_size) + 1);
  for (;;) {
    // Doubling covers a file that grew after fstat.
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
  // The size counts the bytes actually read, since the file may have changed after fstat.
  status.identity.size = out.size();
  return {};
}

Result<int> FileSystem::createTemporary(const std::string& directory, const std::string& stem,
                                        std::string& createdPath) {
  // Each attempt gets a fresh name, because the counter in temporaryFileName advances. Only a name
  // clash or an interruption leads to another try; any other error fails at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = joinPath(directory, temporaryFileName(stem));
    // O_EXCL never reuses an existing file, and 0600 keeps the file private until the target's
    // permissions are copied onto it.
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

Status FileSystem::setPermissions(int handle, uint32_t permissions) {
  if (::fchmod(handle, static_cast<mode_t>(permissions)) != 0)
    return fail("chmod: " + errorText(errno));
  return {};
}

Status FileSystem::setOwner(int handle, uint32_t owner, uint32_t group) {
  if (::fchown(handle, owner, group) != 0) return fail("chown: " + errorText(errno));
  return {};
}

// sync_file_range exists only on Linux. Elsewhere the hint does nothing.
void FileSystem::startWriteback(int handle, uint64_t offset, uint64_t length) {
#ifdef __linux__
  (void)::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
#else
  (void)handle, (void)offset, (void)length;
#endif
}

// fsync returns only once the file's data and metadata have reached the disk.
Status FileSystem::sync(int handle) {
  if (::fsync(handle) != 0) return fail("fsync: " + errorText(errno));
  return {};
}

Result<FileStatus> FileSystem::status(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return fail("stat: " + errorText(errno));
  return statusOf(st);
}

Status FileSystem::close(int handle) {
  // The descriptor is gone even when close reports an error, so it is never retried.
  if (::close(handle) != 0 && errno != EINTR) return fail("close: " + errorText(errno));
  return {};
}

// This returns -1 when the file cannot be opened, and the replacement then goes on without holding
// it.
int FileSystem::holdOpen(const std::string& path) {
  // Without blocking, should the path have become something else than a regular file.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Status FileSystem::rename(const std::string& from, const std::string& to) {
  // POSIX rename replaces the target in one step, so readers see either the old file or the new
  // one.
  if (::rename(from.c_str(), to.c_str()) != 0) return systemError("rename " + from + " to", to);
  return {};
}

Status FileSystem::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return systemError("remove", path);
  return {};
}

// Syncing the directory makes the rename itself durable.
Status FileSystem::syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemError("open directory", directory);
  const int rc = ::fsync(fd);
  // errno is saved because close may overwrite it, and it is restored so the message gives fsync's
  // reason.
  const int err = errno;
  ::close(fd);
  if (rc != 0) {
    errno = err;
    return systemError("fsync directory", directory);
  }
  return {};
}

}  // namespace gridmill::os
