// FileSystem is the seam between the workbook layer and the system's files: reading a whole file
// and the single steps of replacing one durably. The real one calls the system; tests derive from
// it and make chosen steps fail (an unwritable directory, a full disk, a failed rename).
// Thread-safety: the real one keeps no state and may be shared; test doubles are per test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/large_buffer.h"

namespace gridmill::os {

// What tells one version of a file from another: a file replaced or rewritten since gets another
// inode, size or modification time.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileStatus {
  FileIdentity identity;
  uint32_t permissions = 0;  // the permission bits, e.g. 0640
  uint32_t owner = 0;
  uint32_t group = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The path with every symbolic link resolved: the file that a replacement must replace.
  virtual Result<std::string> resolve(const std::string& path);
  // The status of the file a path names, following symbolic links.
  virtual Result<FileStatus> status(const std::string& path);
  // Reads the whole file into out, with the status of the very file read. Anything but a regular
  // file (a FIFO, a device, a directory) is refused without blocking on it.
  virtual Status readWhole(const std::string& path, LargeBuffer& out, FileStatus& status);

  // The steps of a replacement. A handle is the C library's file descriptor.
  virtual Result<int> createTemporary(const std::string& directory, const std::string& stem,
                                      std::string& createdPath);
  virtual Status writeAll(int handle, std::string_view data);
  virtual Status setPermissions(int handle, uint32_t permissions);
  virtual Status setOwner(int handle, uint32_t owner, uint32_t group);
  // Starts putting bytes already written on the disk without waiting for them, so that the sync
  // that ends the replacement has less left to wait for. Only a hint: where the system has no
  // such call it does nothing.
  virtual void startWriteback(int handle, uint64_t offset, uint64_t length);
  virtual Status sync(int handle);
  virtual Result<FileStatus> status(int handle);
  virtual Status close(int handle);
  // Opens the file at path to keep it alive across a rename over it; -1 when it is not held (the
  // replacement goes on without).
  virtual int holdOpen(const std::string& path);
  virtual Status rename(const std::string& from, const std::string& to);
  virtual Status remove(const std::string& path);
  virtual Status syncDirectory(const std::string& directory);
};

// The name of a temporary file beside the file called stem, unique among processes and calls:
// ".<stem>.<process>.<count>.<clock>.tmp".
std::string temporaryFileName(std::string_view stem);

// The file system of the process.
FileSystem& realFileSystem();

// Replaces the content of the file at path with data so that a crash or a failure leaves either
// the old content or the new one, never a mixture: the data go to a temporary file beside the
// target, which is synced, given the target's permission bits (and its owner where the process
// may), and renamed over the target; then the directory is synced. A path that is a symbolic
// link is written through to its target, so the link stays a link. On failure the temporary file
// is removed. Returns the identity of the file written.
Result<FileIdentity> replaceFile(FileSystem& fs, const std::string& path, std::string_view data);

// Writes one piece of a replacement's content after the pieces before it.
using PieceWriter = std::function<Status(std::string_view piece)>;
// Produces a replacement's content by calling write with its pieces in order; gives the first
// failure, its own or one that write reported.
using ContentProducer = std::function<Status(const PieceWriter& write)>;
// Receives the handle by which a replaced file is still held, to close when it suits: the last
// close frees the old file's blocks and cached pages, tens of milliseconds for a large file.
using ReplacedFileCloser = std::function<void(int handle)>;
// The same with content produced while the temporary file is open, so that writing it can begin
// before all of it is made. A failure of the producer fails the replacement as a failed write
// does, and leaves the target as it was. When closeReplaced is given, the old file is held open
// across the rename and handed to it once the replacement is durable (or has failed).
Result<FileIdentity> replaceFile(FileSystem& fs, const std::string& path,
                                 const ContentProducer& content,
                                 const ReplacedFileCloser& closeReplaced = nullptr);

// Removes what replacements of the file at path left behind when their process was killed
// halfway: the temporary files beside the target, of the names replaceFile gives them, whose
// writing process is gone and that nobody holds locked. Returns the paths removed.
std::vector<std::string> removeStaleTemporaries(FileSystem& fs, const std::string& path);

}  // namespace gridmill::os
