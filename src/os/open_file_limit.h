// The number of files (sockets included) the process may hold open at once.
// Thread-safety: call once at start-up, before other threads open files.
#pragma once

#include <cstdint>

namespace gridmill::os {

// Raises the process's limit of open files to the most the system lets it have (the soft limit
// up to the hard limit, as servers commonly do), so that many idle connections do not exhaust it.
// Returns the limit now in force; 0 when it cannot be read.
std::uint64_t raiseOpenFileLimit();

}  // namespace gridmill::os
