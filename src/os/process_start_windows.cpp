#include <windows.h>
// After windows.h, which defines the types these use.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "os/process_start.h"
#include "os/windows_support.h"

namespace gridmill::os {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(fromUTF16(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void prepareStandardStreams() {
  // Binary mode: the text mode would write CR LF for every "\n".
  ::_setmode(_fileno(stdout), _O_BINARY);
  ::_setmode(_fileno(stderr), _O_BINARY);
  // A console shows the UTF-8 bytes as text, and the colours of the log lines as colours.
  ::SetConsoleOutputCP(CP_UTF8);
  for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE console = ::GetStdHandle(stream);
    DWORD mode = 0;
    if (::GetConsoleMode(console, &mode)) {
      ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
}

}  // namespace gridmill::os
