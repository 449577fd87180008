/*
 * On Windows the text comes from strerror_s, with the number as a fallback.
 */
#include <cstring>

#include "os/error_text.h"

namespace gridmill::os {

std::string errorText(int error) {
  char buf[256] = {};
  // If strerror_s fails, the result is "error 5" for error number 5.
  if (strerror_s(buf, sizeof buf, error) != 0) return "error " + std::to_string(error);
  return messageReason(buf);
}

}  // namespace gridmill::os
