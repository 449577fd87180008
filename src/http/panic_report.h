// The readable report of an exception caught by the recovery middleware: an empty line,
// " panic: " and the exception's text, a line holding one space, then the call stack, one frame
// a line as the function and its source file and line (as far as the platform tells them), the
// innermost frame marked with an arrow.
// Thread-safety: pure function.
#pragma once

#include <exception>
#include <string>

namespace gridmill::http {

std::string panicReport(std::exception_ptr error, bool colour);

}  // namespace gridmill::http
