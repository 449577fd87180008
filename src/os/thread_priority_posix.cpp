#include <linux/sched.h>
#include <linux/sched/types.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "os/thread_priority.h"

namespace gridmill::os {

namespace {

// A ninth of the processor of a thread at 0 when both want it.
constexpr int kNiceness = 10;
// The shortest time slice Linux grants (since 6.12): a woken thread whose slice is shorter than
// the running one's takes the processor at once when its turn is due. 0 asks for the default.
constexpr uint64_t kShortSliceNs = 100'000;

// Sets the calling thread's niceness and time slice; the C library has no wrapper for the call.
// Kernels before 6.12 ignore the slice.
void setThreadScheduling(int niceness, uint64_t sliceNs) {
  sched_attr attr{};
  attr.size = sizeof attr;
  attr.sched_policy = SCHED_NORMAL;
  attr.sched_nice = niceness;
  attr.sched_runtime = sliceNs;
  (void)::syscall(SYS_sched_setattr, 0, &attr, 0);
}

}  // namespace

// Also gives back the default slice, which a thread started by a network thread may inherit.
void lowerThreadPriority() { setThreadScheduling(kNiceness, 0); }

void runPromptlyOnWaking() { setThreadScheduling(::getpriority(PRIO_PROCESS, 0), kShortSliceNs); }

}  // namespace gridmill::os
