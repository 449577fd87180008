#include <windows.h>
// After windows.h, which defines the types these use.
#include <bcrypt.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "os/system.h"
#include "os/windows_support.h"

namespace gridmill::os {

std::string hostName() {
  wchar_t name[256] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  return fromUTF16(std::wstring_view(name, size));
}

Result<std::string> randomBytes(size_t n) {
  std::string out(n, '\0');
  const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                            static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) return fail("random bytes: the system's random source failed");
  return out;
}

unsigned long processID() { return ::GetCurrentProcessId(); }

bool standardOutputIsConsole() {
  return ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

unsigned processorsAvailable() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace gridmill::os
