// Test helper: a file system whose chosen step of a save fails.
#pragma once

#include <string>
#include <string_view>

#include "os/file_system.h"

namespace gridmill::xlsx::testing {

// A file system whose chosen step fails, as an unwritable directory, a full disk or a failed
// rename would make it fail.
class FaultyFileSystem : public os::FileSystem {
 public:
  enum class Step { None, CreateTemporary, Write, Sync, Rename, SyncDirectory };
  Step failing = Step::None;

  Result<int> createTemporary(const std::string& directory, const std::string& stem,
                              std::string& created) override {
    if (failing == Step::CreateTemporary)
      return fail("create temporary file in " + directory + ": permission denied");
    return os::FileSystem::createTemporary(directory, stem, created);
  }
  Status writeAll(int handle, std::string_view data) override {
    if (failing == Step::Write) {
      // Half the data reaches the disk before it is full.
      (void)os::FileSystem::writeAll(handle, data.substr(0, data.size() / 2));
      return fail("write: no space left on device");
    }
    return os::FileSystem::writeAll(handle, data);
  }
  Status sync(int handle) override {
    if (failing == Step::Sync) return fail("fsync: input/output error");
    return os::FileSystem::sync(handle);
  }
  Status rename(const std::string& from, const std::string& to) override {
    if (failing == Step::Rename)
      return fail("rename " + from + " to " + to + ": permission denied");
    return os::FileSystem::rename(from, to);
  }
  Status syncDirectory(const std::string& directory) override {
    if (failing == Step::SyncDirectory)
      return fail("fsync directory " + directory + ": input/output error");
    return os::FileSystem::syncDirectory(directory);
  }
};

}  // namespace gridmill::xlsx::testing
