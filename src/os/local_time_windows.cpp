#include <time.h>

#include "os/local_time.h"

namespace gridmill::os {

std::chrono::seconds localUTCOffset(std::chrono::sys_seconds t) {
  const __time64_t seconds = static_cast<__time64_t>(t.time_since_epoch().count());
  struct tm local {};
  if (_localtime64_s(&local, &seconds) != 0) return std::chrono::seconds(0);
  // The local wall-clock time read as if it were UTC, less the instant itself.
  const __time64_t wall = _mkgmtime64(&local);
  if (wall == -1) return std::chrono::seconds(0);
  return std::chrono::seconds(wall - seconds);
}

}  // namespace gridmill::os
