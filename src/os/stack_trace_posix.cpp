#ifdef GRIDMILL_STACKTRACE_BACKTRACE
#define BOOST_STACKTRACE_USE_BACKTRACE
#endif
#include <fmt/format.h>

#include <boost/stacktrace.hpp>

#include "os/stack_trace.h"

namespace gridmill::os {

std::vector<StackFrame> currentStackTrace() {
  std::vector<StackFrame> frames;
  try {
    const boost::stacktrace::stacktrace trace;
    for (const auto& frame : trace) {
      StackFrame f;
      f.function = frame.name();
      if (f.function.empty()) f.function = fmt::format("{}", frame.address());
      f.file = frame.source_file();
      f.line = static_cast<unsigned>(frame.source_line());
      frames.push_back(std::move(f));
    }
  } catch (...) {
    // Out of memory while naming the frames: the report keeps the frames named so far.
  }
  return frames;
}

}  // namespace gridmill::os
