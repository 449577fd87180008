#include "http/worker_pool.h"

#include <thread>

#include "os/thread_priority.h"

namespace gridmill::http {

WorkerPool::WorkerPool(size_t maxThreads, std::chrono::milliseconds idleExit)
    : maxThreads_(maxThreads), idleExit_(idleExit) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size() || threads_ >= maxThreads_) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { work(); }).detach();
}

void WorkerPool::work() {
  // A handler may hold the processor for a whole write-back: a network thread that wakes to
  // answer /health or to send a reply takes it at once.
  os::lowerThreadPriority();
  std::unique_lock lock(mu_);
  for (;;) {
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // release what the task holds before waiting again
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, idleExit_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken) break;
  }
  if (--threads_ == 0) ended_.notify_all();
}

}  // namespace gridmill::http
