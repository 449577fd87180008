#include "os/open_file_limit.h"

namespace gridmill::os {

// Windows sets no small limit on the handles (files and sockets alike) a process holds: nothing
// to raise, and no number to report.
std::uint64_t raiseOpenFileLimit() { return 0; }

}  // namespace gridmill::os
