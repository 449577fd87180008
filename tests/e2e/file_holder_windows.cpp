// Another Windows program beside the server in the end-to-end tests, run under wine as the server
// is: the ids and locks of the test's own Linux processes mean nothing to a Windows program.
// Prints its process id on a line of its own; given a file, first opens it for itself alone, as a
// program writing its own temporary file does; then holds it until its standard input closes.
//
//     file_holder.exe [FILE]
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (argc > 1) {
    file = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "open %s: error %lu\n", argv[1], ::GetLastError());
      return 1;
    }
  }
  std::printf("%lu\n", ::GetCurrentProcessId());
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return 0;
}
