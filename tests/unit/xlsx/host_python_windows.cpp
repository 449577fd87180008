#include <windows.h>

#include <cstdlib>

#include "host_python.h"

namespace gridmill::xlsx::testing {

namespace {

std::wstring wide(const std::string& s) {
  std::wstring out(s.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), int(out.size()));
  out.resize(n > 0 ? size_t(n - 1) : 0);
  return out;
}

}  // namespace

std::string hostPath(const std::string& path) {
  // wine's own export: the Unix path of a Windows one.
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return path;
  char* name = unixName(wide(path).c_str());
  if (name == nullptr) return path;
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::string runHostPython(const std::string& scriptPath) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "cannot run python";
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = writeEnd;
  start.hStdError = writeEnd;
  std::wstring command = L"Z:\\usr\\bin\\python3 \"" + wide(hostPath(scriptPath)) + L"\"";
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &start, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return "cannot run python";
  }
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return out;
}

}  // namespace gridmill::xlsx::testing
