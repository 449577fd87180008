// The system's text for an error, in the lower-case form of our messages: "no such file or
// directory", "permission denied". Thread-safety: safe to call from several threads.
#pragma once

#include <string>

namespace gridmill::os {

// The text for a C library error number (errno).
std::string errorText(int error);

// A system's sentence as the reason in one of our messages: the first letter in lower case, no
// line end and no closing full stop ("Permission denied.\r\n" becomes "permission denied").
std::string messageReason(std::string sentence);

}  // namespace gridmill::os
