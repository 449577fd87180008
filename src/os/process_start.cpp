#include "os/process_start.h"

namespace gridmill::os {

// The platform's arguments in UTF-8.
std::vector<std::string> commandLineArguments(int argc, char** argv);

CommandLine::CommandLine(int argc, char** argv) : arguments_(commandLineArguments(argc, argv)) {
  for (auto& argument : arguments_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
}

}  // namespace gridmill::os
