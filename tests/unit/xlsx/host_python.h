// Runs a Python script with the build machine's interpreter, Debian's /usr/bin/python3 (which has
// openpyxl), to check written workbooks with an independent reader. The Windows test programs run
// under wine on that machine, which starts the Linux interpreter as it starts a Windows program.
#pragma once

#include <string>

namespace gridmill::xlsx::testing {

// The script's standard output and error, or "exit N: output" when it fails.
std::string runHostPython(const std::string& scriptPath);

// The path by which the interpreter finds the file at path: the same path on Linux, the Unix
// path behind a drive letter under wine.
std::string hostPath(const std::string& path);

}  // namespace gridmill::xlsx::testing
