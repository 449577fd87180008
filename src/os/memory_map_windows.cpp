#include <windows.h>

#include <new>

#include "os/memory_map.h"

namespace gridmill::os {

// Large pages need a privilege that ordinary accounts lack, so these are plain committed pages,
// rounded up to the 64 KiB granularity of the system's allocations.
char* mapMemory(size_t n, size_t& mapped) {
  constexpr size_t kGranularity = 64 << 10;
  mapped = (n + kGranularity - 1) / kGranularity * kGranularity;
  void* p = ::VirtualAlloc(nullptr, mapped, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<char*>(p);
}

void unmapMemory(char* data, size_t /*mapped*/) { ::VirtualFree(data, 0, MEM_RELEASE); }

// The pages stay committed: a decommit would need a commit again before the next write.
void discardPages(char* /*data*/, size_t /*n*/) {}

// Committed pages are mapped at their first touch; nothing is to be gained ahead of it.
void populatePages(char* /*data*/, size_t /*n*/) {}

}  // namespace gridmill::os
