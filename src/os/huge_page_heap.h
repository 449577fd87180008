// Backing the heap with transparent huge pages. On the virtual machines the server runs on, the
// first touch of each fresh 4 KiB heap page costs microseconds, so loading a large workbook spends
// more time in page faults than in reading it; glibc advises its heap for huge pages when told so
// at process start, before any allocation. Thread-safety: call first in main, before any thread.
#pragma once

namespace gridmill::os {

// Restarts the program's own image once with glibc's huge-page heap tunable, and the arena sizes
// that let threads' heaps use huge pages too, added to the environment (GLIBC_TUNABLES), each
// unless the user set it; returns without doing anything when the huge-page tunable is already
// set (by the user or by the restart) or when the image cannot be restarted, and then the process
// goes on with the ordinary heap.
void restartWithHugePageHeap(char** argv);

}  // namespace gridmill::os
