// The scheduling of the calling thread: threads that handle requests and write the workbook back
// may wait their turn, while the network threads, which answer /health and send the replies,
// should run as soon as they wake.
// Thread-safety: each call affects only the calling thread (on Linux, the threads it starts
// afterwards inherit it).
#pragma once

namespace gridmill::os {

// Lowers the calling thread's priority below that of threads left as they are. A thread cannot
// raise its priority again without privileges; a system that refuses leaves it unchanged, which
// costs only the latency it would have saved.
void lowerThreadPriority();

// Asks the scheduler to let the calling thread take a processor as soon as it wakes, from a thread
// that has run for a while, instead of when that thread's time slice ends (several milliseconds
// on a busy machine). For threads that run briefly each time; nothing where the system has no
// such request.
void runPromptlyOnWaking();

}  // namespace gridmill::os
