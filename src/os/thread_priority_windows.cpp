#include <windows.h>

#include "os/thread_priority.h"

namespace gridmill::os {

// A thread of normal priority that becomes ready preempts one below normal at once.
void lowerThreadPriority() {
  (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

// Already so for a thread of normal priority beside those lowered by lowerThreadPriority.
void runPromptlyOnWaking() {}

}  // namespace gridmill::os
