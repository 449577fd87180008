// The calls that led to the current point of the program, innermost first, with what the
// platform can tell of each: on Linux the function, source file and line (from the debug
// information, through the compiler's libbacktrace); on Windows the module and offset only.
// Thread-safety: safe to call from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gridmill::os {

struct StackFrame {
  std::string function;  // the function's name, or where the code lies ("gridmill.exe+0x1a2b")
  std::string file;      // the source file, empty when unknown
  unsigned line = 0;
};

std::vector<StackFrame> currentStackTrace();

}  // namespace gridmill::os
