#include "os/huge_page_heap.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace gridmill::os {

void restartWithHugePageHeap(char** argv) {
  constexpr const char* kTunable = "glibc.malloc.hugetlb";
  const char* current = std::getenv("GLIBC_TUNABLES");
  std::string tunables = current ? current : "";
  if (tunables.find(kTunable) != std::string::npos) return;
  if (!tunables.empty()) tunables += ':';
  tunables += kTunable;
  tunables += "=1";
  // Set before the restart; when the restart fails it stays and keeps this from being tried again.
  if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace gridmill::os
