#include <windows.h>
// After windows.h, which defines the types these use.
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <thread>

#include "os/file_system.h"
#include "os/paths.h"
#include "os/windows_support.h"

namespace gridmill::os {

namespace {

// Virus scanners, indexers and backup programs open a file for a moment right after it was
// written, and a replace meanwhile is refused: it is tried again after 25, 50, ... 250 ms,
// 1.375 s in all, before the refusal is reported.
constexpr int kReplaceAttempts = 11;
constexpr auto kReplaceBackoff = std::chrono::milliseconds(25);

// The reason for a failed call, in words a user can act on where the cause is a common one. A
// missing file or folder reads as it does on POSIX systems and in the log file's errors, so that
// one message means one thing wherever the program runs.
std::string reasonFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such file or directory";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "the file is open in another program (close it there, then try again)";
    case ERROR_ACCESS_DENIED:
      return "access denied (the file may be read-only, or open in another program: close it "
             "there, then try again)";
    default:
      return windowsErrorText(code);
  }
}

tl::unexpected<Error> systemError(std::string_view what, const std::string& path) {
  return fail(std::string(what) + " " + path + ": " + reasonFor(::GetLastError()));
}

tl::unexpected<Error> handleError(std::string_view what) {
  return fail(std::string(what) + ": " + reasonFor(::GetLastError()));
}

// Whether a refused replace may succeed when tried again a moment later.
bool isPassingRefusal(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         code == ERROR_ACCESS_DENIED;
}

// Opens an existing file or folder to read its status and content; others may read, write,
// rename and delete it meanwhile, as they may on POSIX systems.
HANDLE openExisting(const std::string& path, DWORD access) {
  return ::CreateFileW(toUTF16(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Nanoseconds since 1970 from the system's 100-nanosecond ticks since 1601.
int64_t unixNanoseconds(const FILETIME& t) {
  constexpr int64_t kTicksFrom1601To1970 = 116444736000000000;
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  return (ticks - kTicksFrom1601To1970) * 100;
}

// The status of an open file. The permission bits stand for the read-only attribute (0444, else
// 0666); Windows keeps owners in security descriptors, which a replacement inherits from the
// folder, so owner and group are 0.
bool readStatus(HANDLE file, FileStatus& s) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  s.identity.device = info.dwVolumeSerialNumber;
  s.identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.identity.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  s.identity.modifiedNs = unixNanoseconds(info.ftLastWriteTime);
  s.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  s.owner = s.group = 0;
  return true;
}

HANDLE systemHandle(int descriptor) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
}

// Removes the "\\?\" that the system puts before a final path ("\\?\UNC\" for a share).
std::wstring withoutLongPathPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

Result<std::string> FileSystem::resolve(const std::string& path) {
  // The final path of the open file, through every symbolic link and junction.
  const HANDLE file = openExisting(path, 0);
  if (file == INVALID_HANDLE_VALUE) return systemError("resolve", path);
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  if (n >= final.size()) {
    final.resize(n);
    n = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (n == 0 || n >= final.size()) {
    ::SetLastError(error);
    return systemError("resolve", path);
  }
  final.resize(n);
  return fromUTF16(withoutLongPathPrefix(std::move(final)));
}

Result<FileStatus> FileSystem::status(const std::string& path) {
  const HANDLE file = openExisting(path, 0);
  if (file == INVALID_HANDLE_VALUE) return systemError("stat", path);
  FileStatus st;
  const bool read = readStatus(file, st);
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!read) {
    ::SetLastError(error);
    return systemError("stat", path);
  }
  return st;
}

Status FileSystem::readWhole(const std::string& path, LargeBuffer& out, FileStatus& status) {
  const HANDLE file = openExisting(path, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) return systemError("open", path);
  auto done = [&]() -> Status {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return fail("open " + path + ": not a regular file");
    }
    if (!readStatus(file, status)) return systemError("stat", path);
    out.clear();
    out.reserve(static_cast<size_t>(status.identity.size) + 1);
    for (;;) {
      if (out.size() == out.capacity()) out.reserve(out.capacity() * 2);
      const size_t room = out.capacity() - out.size();
      DWORD n = 0;
      if (!::ReadFile(file, out.data() + out.size(),
                      room > (1u << 30) ? (1u << 30) : static_cast<DWORD>(room), &n, nullptr)) {
        return systemError("read", path);
      }
      if (n == 0) break;
      out.resize(out.size() + n);
    }
    status.identity.size = out.size();
    return {};
  }();
  ::CloseHandle(file);
  return done;
}

Result<int> FileSystem::createTemporary(const std::string& directory, const std::string& stem,
                                        std::string& createdPath) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = joinPath(directory, temporaryFileName(stem));
    // No one else may open it until it is closed and renamed.
    const HANDLE file = ::CreateFileW(toUTF16(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // The C library's descriptor owns the handle from here on; binary, never text mode.
      const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
      if (fd < 0) {
        ::CloseHandle(file);
        ::DeleteFileW(toUTF16(path).c_str());
        return fail("create temporary file in " + directory + ": too many open files");
      }
      createdPath = std::move(path);
      return fd;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS)
      return systemError("create temporary file in", directory);
  }
  return fail("create temporary file in " + directory + ": too many name clashes");
}

// A replacement inherits the folder's security descriptor, as any new file there does, and
// Windows has no permission bits beyond the read-only attribute, which the replace refuses.
Status FileSystem::setPermissions(int /*handle*/, uint32_t /*permissions*/) { return {}; }

Status FileSystem::setOwner(int /*handle*/, uint32_t /*owner*/, uint32_t /*group*/) { return {}; }

// The sync at the end flushes everything at once.
void FileSystem::startWriteback(int /*handle*/, uint64_t /*offset*/, uint64_t /*length*/) {}

Status FileSystem::sync(int handle) {
  if (!::FlushFileBuffers(systemHandle(handle))) return handleError("flush");
  return {};
}

Result<FileStatus> FileSystem::status(int handle) {
  FileStatus st;
  if (!readStatus(systemHandle(handle), st)) return handleError("stat");
  return st;
}

Status FileSystem::close(int handle) {
  if (::_close(handle) != 0) return fail("close: the file could not be closed");
  return {};
}

// A replaced file held open would make MoveFileExW refuse the replace, and the system frees the
// old file's space in that call anyway.
int FileSystem::holdOpen(const std::string& /*path*/) { return -1; }

Status FileSystem::rename(const std::string& from, const std::string& to) {
  const std::wstring source = toUTF16(from);
  const std::wstring target = toUTF16(to);
  auto backoff = kReplaceBackoff;
  for (int attempt = 1;; ++attempt) {
    // Write-through: the call returns once the new name is on the disk.
    if (::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD error = ::GetLastError();
    if (attempt == kReplaceAttempts || !isPassingRefusal(error)) {
      ::SetLastError(error);
      return systemError("replace", to);
    }
    std::this_thread::sleep_for(backoff);
    backoff += kReplaceBackoff;
  }
}

Status FileSystem::remove(const std::string& path) {
  if (!::DeleteFileW(toUTF16(path).c_str())) return systemError("remove", path);
  return {};
}

// MoveFileExW with MOVEFILE_WRITE_THROUGH has already made the folder's new entry durable.
Status FileSystem::syncDirectory(const std::string& /*directory*/) { return {}; }

}  // namespace gridmill::os
