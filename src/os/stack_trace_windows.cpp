#include <windows.h>

#include <fmt/format.h>

#include "os/paths.h"
#include "os/stack_trace.h"
#include "os/windows_support.h"

namespace gridmill::os {

namespace {

// "gridmill.exe+0x1a2b": the module that holds address and the offset within it, which the
// build's map or an unstripped copy turns into a function.
std::string whereIs(const void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return fmt::format("{}", address);
  }
  wchar_t name[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(module, name, MAX_PATH);
  const auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
  return fmt::format("{}+{:#x}", baseNameOf(fromUTF16(std::wstring_view(name, n))), offset);
}

}  // namespace

// MinGW programs carry no debug information that Windows can read, so each frame is where its
// code lies.
std::vector<StackFrame> currentStackTrace() {
  void* addresses[64];
  const USHORT n = ::RtlCaptureStackBackTrace(1, 64, addresses, nullptr);
  std::vector<StackFrame> frames;
  for (USHORT i = 0; i < n; ++i) frames.push_back({whereIs(addresses[i]), "", 0});
  return frames;
}

}  // namespace gridmill::os
