/*
 * POSIX versions of the descriptor calls. Here they are open, write and close, with O_CLOEXEC so
 * that child processes never inherit the descriptor.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/descriptor.h"

namespace gridmill::os {

int openForAppending(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

long writeSome(int descriptor, std::string_view data) {
  // A short or interrupted write is returned as it is; writeWhole handles it.
  return ::write(descriptor, data.data(), data.size());
}

int closeDescriptor(int descriptor) { return ::close(descriptor); }

int standardOutputDescriptor() { return STDOUT_FILENO; }

int standardErrorDescriptor() { return STDERR_FILENO; }

}  // namespace gridmill::os
