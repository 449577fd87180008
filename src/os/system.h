// The few facts about the running system that the server asks for: the host name, random bytes
// from a cryptographic source, the process's number, whether standard output is a console, and
// the processors the process may run on.
// Thread-safety: safe to call from several threads.
#pragma once

#include <cstddef>
#include <string>

#include "core/error.h"

namespace gridmill::os {

// The machine's host name; empty when it cannot be read.
std::string hostName();

// n bytes from the system's cryptographic random source.
Result<std::string> randomBytes(size_t n);

// The number by which the system knows this process.
unsigned long processID();

// Whether standard output is a character device (a console), which may show colours.
bool standardOutputIsConsole();

// The processors this process may run on (those its affinity allows), at least 1.
unsigned processorsAvailable();

}  // namespace gridmill::os
