#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "os/memory_map.h"

namespace gridmill::os {

namespace {

constexpr size_t kHugePage = 2 << 20;

size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

char* mapMemory(size_t n, size_t& mapped) {
  mapped = roundUp(n, kHugePage);
  // Over-map by one huge page so that the buffer can start on a huge-page boundary.
  void* p = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<char*>(p);
  auto* aligned = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(base), kHugePage));
  const size_t head = static_cast<size_t>(aligned - base);
  if (head != 0) ::munmap(base, head);
  const size_t tail = kHugePage - head;
  if (tail != 0) ::munmap(aligned + mapped, tail);
  ::madvise(aligned, mapped, MADV_HUGEPAGE);  // advice only; failure leaves small pages
  return aligned;
}

void unmapMemory(char* data, size_t mapped) { ::munmap(data, mapped); }

void discardPages(char* data, size_t n) {
  // Whole huge pages only: discarding part of one would split it into small pages.
  const auto begin = roundUp(reinterpret_cast<uintptr_t>(data), kHugePage);
  const auto end = (reinterpret_cast<uintptr_t>(data) + n) / kHugePage * kHugePage;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void populatePages(char* data, size_t n) {
  // Advice only: a kernel older than 5.14 refuses it, and the writes then map the pages.
  ::madvise(data, n, MADV_POPULATE_WRITE);
}

}  // namespace gridmill::os
