/*
 * Windows C-runtime versions of the descriptor calls. _O_NOINHERIT keeps the descriptor out of
 * child processes. The standard streams are the C runtime's descriptors 1 and 2.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "os/descriptor.h"
#include "os/windows_support.h"

namespace gridmill::os {

int openForAppending(const std::string& path) {
  // Always binary: the text mode would write CR LF for every "\n".
  return ::_wopen(toUTF16(path).c_str(),
                  _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

long writeSome(int descriptor, std::string_view data) {
  // _write takes a 32-bit count and returns an int, so at most INT_MAX bytes go per call.
  // writeWhole's loop writes the rest.
  const unsigned n = data.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(data.size());
  return ::_write(descriptor, data.data(), n);
}

int closeDescriptor(int descriptor) { return ::_close(descriptor); }

int standardOutputDescriptor() { return 1; }

int standardErrorDescriptor() { return 2; }

}  // namespace gridmill::os
