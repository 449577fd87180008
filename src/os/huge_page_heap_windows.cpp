#include "os/huge_page_heap.h"

namespace gridmill::os {

// The C runtime's heap on Windows has no such setting, and large pages need a privilege that
// ordinary accounts lack: the heap stays as it is.
void restartWithHugePageHeap(char** /*argv*/) {}

}  // namespace gridmill::os
