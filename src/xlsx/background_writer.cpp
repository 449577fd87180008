#include "xlsx/background_writer.h"

#include <system_error>

namespace gridmill::xlsx {

BackgroundWriter::BackgroundWriter(const char* base, const os::PieceWriter& write)
    : base_(base), write_(write) {
  try {
    thread_ = std::thread([this] { writeAhead(); });
  } catch (const std::system_error&) {
    // No thread to be had: finish() writes it all.
  }
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mu_);
    finished_ = abandoned_ = true;
  }
  more_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void BackgroundWriter::filledTo(size_t filled) {
  if (filled < handed_ + kPieceBytes || !thread_.joinable()) return;
  handed_ = filled;
  {
    std::lock_guard lock(mu_);
    filled_ = filled;
  }
  more_.notify_one();
}

Status BackgroundWriter::finish(size_t filled) {
  {
    std::lock_guard lock(mu_);
    filled_ = filled;
    finished_ = true;
  }
  more_.notify_one();
  if (thread_.joinable()) {
    thread_.join();
  } else if (status_ && filled > written_) {
    status_ = write_(std::string_view(base_ + written_, filled - written_));
    written_ = filled;
  }
  return status_;
}

void BackgroundWriter::writeAhead() {
  std::unique_lock lock(mu_);
  for (;;) {
    more_.wait(lock, [this] { return filled_ > written_ || finished_; });
    if (abandoned_) return;
    const size_t filled = filled_;
    const bool last = finished_;
    if (filled > written_ && status_) {
      lock.unlock();
      // After a failure the rest is not written; the producer learns of it from finish().
      status_ = write_(std::string_view(base_ + written_, filled - written_));
      lock.lock();
    }
    written_ = filled;
    if (last && filled_ == written_) return;
  }
}

}  // namespace gridmill::xlsx
