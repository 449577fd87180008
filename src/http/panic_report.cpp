#include "http/panic_report.h"

#include <fmt/format.h>

#include <stdexcept>

#include "os/stack_trace.h"

namespace gridmill::http {

namespace {

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

std::string panicReport(std::exception_ptr error, bool colour) {
  const char* red = colour ? "\x1b[31m" : "";
  const char* reset = colour ? "\x1b[0m" : "";
  std::string report = fmt::format("\n {}panic: {}{}\n \n", red, describe(error), reset);
  bool innermost = true;
  for (const auto& frame : os::currentStackTrace()) {
    report += innermost ? " -> " : "    ";
    report += frame.function;
    if (!frame.file.empty()) report += fmt::format("\n      {}:{}", frame.file, frame.line);
    report += '\n';
    innermost = false;
  }
  return report;
}

}  // namespace gridmill::http
