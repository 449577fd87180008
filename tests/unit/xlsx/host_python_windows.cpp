#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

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

// wine starts a Linux program as it starts a Windows one, but neither waits for its end nor
// passes it a pipe that stays open: /bin/sh writes the output and then the exit status to files
// beside the script, and the status file's arrival marks the end.
std::string runHostPython(const std::string& scriptPath) {
  const std::string out = scriptPath + ".out";
  const std::string status = scriptPath + ".status";
  std::wstring command = L"Z:\\bin\\sh -c \"/usr/bin/python3 '" + wide(hostPath(scriptPath)) +
                         L"' >'" + wide(hostPath(out)) + L"' 2>&1; echo $? >'" +
                         wide(hostPath(status)) + L".part' && mv '" + wide(hostPath(status)) +
                         L".part' '" + wide(hostPath(status)) + L"'\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                      &process)) {
    return "cannot run python";
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(status)) {
    if (std::chrono::steady_clock::now() > deadline) return "python did not finish";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string code;
  std::ifstream(status) >> code;
  std::ifstream in(out, std::ios::binary);
  const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (code != "0") return "exit " + code + ": " + output;
  return output;
}

}  // namespace gridmill::xlsx::testing
