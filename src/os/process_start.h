// What the program takes from its system at start: its command-line arguments in UTF-8, and
// standard output and error that pass UTF-8 bytes through unchanged, each line ending in "\n".
// On POSIX systems both are so already; on Windows the arguments are read from the UTF-16
// command line (the narrow argv holds only what the ANSI code page can spell), and the console
// is switched to UTF-8 and the streams to binary mode.
// Thread-safety: call once at the start of main, before any thread.
#pragma once

#include <string>
#include <vector>

namespace gridmill::os {

// The arguments as main's argc and argv, in UTF-8.
class CommandLine {
 public:
  CommandLine(int argc, char** argv);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  int count() const { return static_cast<int>(arguments_.size()); }
  char** values() { return pointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<char*> pointers_;  // into arguments_, ending with a null pointer as argv does
};

// Makes standard output and standard error write UTF-8 and "\n" unchanged.
void prepareStandardStreams();

}  // namespace gridmill::os
