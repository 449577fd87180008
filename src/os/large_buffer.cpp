#include "os/large_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "os/memory_map.h"

namespace gridmill::os {

namespace {

// Below this size the heap serves better than a mapping of its own.
constexpr size_t kMappedFrom = 1 << 20;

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
    unmapMemory(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

void LargeBuffer::populateFromEnd(size_t n) {
  if (mapped_ == 0) return;
  // In steps, so that the pages come last first while the filling thread works from the start.
  constexpr size_t kStep = size_t{16} << 20;
  for (size_t end = std::min(n, mapped_); end > 0;) {
    const size_t begin = end > kStep ? end - kStep : 0;
    populatePages(data_ + begin, end - begin);
    end = begin;
  }
}

void LargeBuffer::discard(size_t from, size_t to) {
  if (mapped_ == 0 || from >= to || to > capacity_) return;
  discardPages(data_ + from, to - from);
}

void LargeBuffer::reserve(size_t n) {
  if (n <= capacity_) return;
  char* fresh = nullptr;
  size_t mapped = 0;
  if (n >= kMappedFrom) {
    fresh = mapMemory(n, mapped);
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
