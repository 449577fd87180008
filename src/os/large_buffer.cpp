#include "os/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace gridmill::os {

namespace {

// Below this size the heap serves better than a mapping of its own.
constexpr size_t kMappedFrom = 1 << 20;
constexpr size_t kHugePage = 2 << 20;

size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

LargeBuffer::~LargeBuffer() { release(); }

void LargeBuffer::release() {
  if (mapped_ != 0) {
    ::munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

void LargeBuffer::prefault() {
  constexpr size_t kPage = 4096;
  for (size_t i = 0; i < capacity_; i += kPage) data_[i] = 0;
}

void LargeBuffer::reserve(size_t n) {
  if (n <= capacity_) return;
  char* fresh = nullptr;
  size_t mapped = 0;
  if (n >= kMappedFrom) {
    mapped = roundUp(n, kHugePage);
    // Over-map by one huge page so that the buffer can start on a huge-page boundary.
    void* p = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<char*>(p);
    auto* aligned = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(base), kHugePage));
    const size_t head = static_cast<size_t>(aligned - base);
    if (head != 0) ::munmap(base, head);
    const size_t tail = kHugePage - head;
    if (tail != 0) ::munmap(aligned + mapped, tail);
    ::madvise(aligned, mapped, MADV_HUGEPAGE);  // advice only; failure leaves small pages
    fresh = aligned;
  } else {
    fresh = static_cast<char*>(std::malloc(n));
    if (fresh == nullptr) throw std::bad_alloc();
  }
  if (size_ != 0) std::memcpy(fresh, data_, size_);
  const size_t keep = size_;
  release();
  data_ = fresh;
  size_ = keep;
  capacity_ = mapped != 0 ? mapped : n;
  mapped_ = mapped;
}

}  // namespace gridmill::os
