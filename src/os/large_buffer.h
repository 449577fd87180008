// LargeBuffer is a growable byte buffer for multi-megabyte scratch data (inflated sheet parts,
// whole workbook files, packages being written). It is backed by anonymous memory advised for
// transparent huge pages, so that first touch costs one page fault per 2 MiB instead of one per 4
// KiB; keep one alive across calls and its memory stays warm. Thread-safety: a plain value; one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace gridmill::os {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

  // Makes room for n bytes in all, keeping the content. Throws std::bad_alloc when the system has
  // no memory left, like the standard containers.
  void reserve(size_t n);
  // Sets the size to n; new bytes are left unset.
  void resize(size_t n) {
    if (n > capacity_) reserve(grown(n));
    size_ = n;
  }
  void clear() { size_ = 0; }
  void append(std::string_view s) {
    if (size_ + s.size() > capacity_) reserve(grown(size_ + s.size()));
    if (!s.empty()) std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  void push_back(char c) {
    if (size_ == capacity_) reserve(grown(size_ + 1));
    data_[size_++] = c;
  }
  // Maps the pages of the first n bytes of the capacity ahead of their first write, the last
  // ones first, without changing a byte: done on another thread while one fills the buffer from
  // its start, this takes about half the cost of fresh memory off the filling thread. Does
  // nothing where the system cannot, or for a buffer too small to have a mapping of its own.
  void populateFromEnd(size_t n);
  // Gives back the memory.
  void release();
  // Gives the system back the memory of the bytes in [from, to) while the size stays: for a
  // buffer whose bytes are read once, front to back, in one place or in several at a time. The
  // bytes there are unspecified afterwards (they may read as zeros) until written again. Does
  // nothing for a buffer too small to have a mapping of its own.
  void discard(size_t from, size_t to);

 private:
  size_t grown(size_t n) const { return n < 2 * capacity_ ? 2 * capacity_ : n; }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mapped_ = 0;  // bytes mapped, 0 when data_ comes from the heap
};

// LargeArray is a growable array of trivially copyable values kept in a LargeBuffer: for the
// arrays of a few megabytes that a load fills once (string tables, row layouts), where the
// page faults of fresh heap memory would cost more than the filling.
// Thread-safety: a plain value; one thread at a time.
template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  size_t size() const { return bytes_.size() / sizeof(T); }
  bool empty() const { return bytes_.empty(); }
  T* data() { return reinterpret_cast<T*>(bytes_.data()); }
  const T* data() const { return reinterpret_cast<const T*>(bytes_.data()); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& back() { return data()[size() - 1]; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  void push_back(const T& v) {
    bytes_.append(std::string_view(reinterpret_cast<const char*>(&v), sizeof(T)));
  }
  void append(const LargeArray& other) { bytes_.append(other.bytes_.view()); }
  void reserve(size_t n) { bytes_.reserve(n * sizeof(T)); }
  // Sets the size to n; new elements are value-initialised.
  void resize(size_t n, const T& fill = T()) {
    const size_t old = size();
    bytes_.resize(n * sizeof(T));
    for (size_t i = old; i < n; ++i) data()[i] = fill;
  }
  void clear() { bytes_.clear(); }

 private:
  LargeBuffer bytes_;
};

}  // namespace gridmill::os
