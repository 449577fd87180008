#include "os/process_start.h"

namespace gridmill::os {

// The arguments are bytes as given, UTF-8 where the locale is.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void prepareStandardStreams() {}

}  // namespace gridmill::os
