// BackgroundWriter writes the bytes of a buffer on a thread of its own while the caller goes on
// filling the buffer: the caller reports how far the buffer is filled, and the writer writes
// what lies before that, in pieces of at least kPieceBytes, so that making a package and
// writing it to the file overlap. The buffer must not move (reserve it first) until finish().
// Thread-safety: one producing thread; the writing happens on the writer's own thread (or, when
// no thread can be had, on the producer's).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/error.h"
#include "os/file_system.h"

namespace gridmill::xlsx {

class BackgroundWriter {
 public:
  // Big enough that a piece costs one system call among many bytes, small enough that the
  // writing follows the filling closely.
  static constexpr size_t kPieceBytes = size_t{1} << 20;

  // Writes the bytes of the buffer at base through write.
  BackgroundWriter(const char* base, const os::PieceWriter& write);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Waits for the thread; what was not written by finish() is not written.
  ~BackgroundWriter();

  // The buffer holds its final bytes up to filled.
  void filledTo(size_t filled);
  // Writes the rest up to filled and gives the first failure of write.
  Status finish(size_t filled);

 private:
  void writeAhead();

  const char* base_;
  const os::PieceWriter& write_;
  std::mutex mu_;
  std::condition_variable more_;
  size_t filled_ = 0;       // guarded by mu_
  bool finished_ = false;   // guarded by mu_
  bool abandoned_ = false;  // guarded by mu_
  size_t handed_ = 0;       // producer's side: what it reported last
  size_t written_ = 0;      // the writing side's
  Status status_;           // the writing side's
  std::thread thread_;
};

}  // namespace gridmill::xlsx
