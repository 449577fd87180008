// What the Windows implementations of the system calls share: conversions between the program's
// UTF-8 and the UTF-16 of the system's calls, and the text of a system error.
// Thread-safety: plain functions.
#pragma once

#include <string>
#include <string_view>

namespace gridmill::os {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring toUTF16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string fromUTF16(std::wstring_view text);

// The system's text for an error code (GetLastError) in the lower-case form of our messages,
// without the closing full stop: "the system cannot find the file specified".
std::string windowsErrorText(unsigned long code);

}  // namespace gridmill::os
