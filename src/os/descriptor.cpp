/*
 * Writes a whole buffer through repeated writeSome calls. An interruption is retried, and any
 * other failure returns the system's reason.
 */
#include "os/descriptor.h"

#include <cerrno>

#include "os/error_text.h"

namespace gridmill::os {

Status writeWhole(int descriptor, std::string_view data, std::string_view what) {
  while (!data.empty()) {
    const long n = writeSome(descriptor, data);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string(what) + ": " + errorText(errno));
    }
    // A write of zero bytes would otherwise loop for ever.
    if (n == 0) return fail(std::string(what) + ": short write");
    // For example, with 10 bytes to write and 4 written, the last 6 are tried next.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace gridmill::os
