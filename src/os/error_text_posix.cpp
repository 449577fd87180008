#include <cstring>

#include "os/error_text.h"

namespace gridmill::os {

std::string errorText(int error) {
  char buf[256];
  // The GNU strerror_r gives a pointer to the text, which may or may not be buf.
  return messageReason(strerror_r(error, buf, sizeof buf));
}

}  // namespace gridmill::os
