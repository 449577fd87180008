#include "os/log_file.h"

#include <cerrno>
#include <utility>

#include "os/descriptor.h"
#include "os/error_text.h"

namespace gridmill::os {

Result<OutputFile> OutputFile::openForAppend(const std::string& path) {
  const int fd = openForAppending(path);
  if (fd < 0) return fail("open " + path + ": " + errorText(errno));
  return OutputFile(fd, path, true);
}

OutputFile OutputFile::standardOutput() {
  return OutputFile(standardOutputDescriptor(), "/dev/stdout", false);
}

OutputFile OutputFile::standardError() {
  return OutputFile(standardErrorDescriptor(), "/dev/stderr", false);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      owned_(std::exchange(other.owned_, false)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (owned_ && fd_ >= 0) closeDescriptor(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (owned_ && fd_ >= 0) closeDescriptor(fd_);
}

Status OutputFile::write(std::string_view data) { return writeWhole(fd_, data, "write " + name_); }

}  // namespace gridmill::os
