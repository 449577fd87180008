#include "os/huge_page_heap.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace gridmill::os {

namespace {

constexpr std::string_view kHugePages = "glibc.malloc.hugetlb";

// What the restart adds to the tunables, each unless the user set it.
constexpr std::string_view kAdded[][2] = {
    {kHugePages, "1"},
    // A thread's arena starts with this much room, in one region that huge pages can back; grown
    // a little at a time, it would get 4 KiB pages (the threads that read a large sheet).
    {"glibc.malloc.top_pad", "33554432"},
    // Setting top_pad stops glibc from raising these two as large blocks come and go: set them to
    // where it raises them at most, so that large replies keep reusing warm heap memory.
    {"glibc.malloc.mmap_threshold", "33554432"},
    {"glibc.malloc.trim_threshold", "67108864"},
};

}  // namespace

void restartWithHugePageHeap(char** argv) {
  const char* current = std::getenv("GLIBC_TUNABLES");
  std::string tunables = current ? current : "";
  if (tunables.find(kHugePages) != std::string::npos) return;
  for (const auto& [name, value] : kAdded) {
    if (tunables.find(name) != std::string::npos) continue;
    if (!tunables.empty()) tunables += ':';
    tunables.append(name).append("=").append(value);
  }
  // Set before the restart; when the restart fails it stays and keeps this from being tried again.
  if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace gridmill::os
