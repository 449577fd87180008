// Interrupt and termination signals, taken in turn by one waiting thread instead of a handler.
// On Windows the console's events stand for them: Ctrl+C for SIGINT, Ctrl+Break for SIGBREAK,
// and the closing of the console window for SIGTERM.
// Thread-safety: blockTerminationSignals() must run before any other thread starts, so that every
// thread inherits the mask; waitForTerminationSignal() is called by one thread.
#pragma once

namespace gridmill::os {

// Blocks SIGINT and SIGTERM in the calling thread (and the threads it starts later), and ignores
// SIGPIPE so that a write to a closed socket or pipe fails instead of ending the process.
void blockTerminationSignals();

// Waits for SIGINT or SIGTERM and returns its number. Signals that arrive later stay blocked:
// they neither act nor end the process.
int waitForTerminationSignal();

}  // namespace gridmill::os
