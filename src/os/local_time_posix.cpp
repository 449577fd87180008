#include "os/local_time.h"

#include <time.h>

#include <mutex>

namespace gridmill::os {

std::chrono::seconds localUTCOffset(std::chrono::sys_seconds t) {
  // localtime_r need not read the zone rules itself; tzset does, once for the process.
  static std::once_flag zoneRead;
  std::call_once(zoneRead, [] { tzset(); });
  const time_t seconds = static_cast<time_t>(t.time_since_epoch().count());
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace gridmill::os
