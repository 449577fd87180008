#include <windows.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include "os/signals.h"

namespace gridmill::os {

namespace {

// The first console event that asks the process to stop, as the number of the signal it stands
// for; 0 until one comes.
std::mutex eventMutex;
std::condition_variable eventArrived;
int firstEvent = 0;

// Runs on a thread the system starts for each console event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  int number = 0;
  switch (event) {
    case CTRL_C_EVENT:
      number = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
      number = SIGBREAK;
      break;
    case CTRL_CLOSE_EVENT:
      number = SIGTERM;
      break;
    default:
      return FALSE;  // log-off and shut-down reach services only
  }
  {
    const std::lock_guard lock(eventMutex);
    if (firstEvent == 0) firstEvent = number;
  }
  eventArrived.notify_all();
  if (event == CTRL_CLOSE_EVENT) {
    // The system ends the process as soon as this returns (or after a few seconds): wait here
    // while the server stops, which ends the process and this thread with it.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

// Ctrl+C, Ctrl+Break and the closing of the console come to a handler instead of ending the
// process; Windows has no SIGPIPE (a write to a closed socket fails by itself).
void blockTerminationSignals() { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

int waitForTerminationSignal() {
  std::unique_lock lock(eventMutex);
  eventArrived.wait(lock, [] { return firstEvent != 0; });
  return firstEvent;
}

}  // namespace gridmill::os
