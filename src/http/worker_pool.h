// WorkerPool runs request handlers off the network threads. It grows a thread whenever a task
// arrives and no thread is free (up to a cap), so a handler blocked on the engine lock never
// holds up a request that does not need the lock; threads idle for a while exit again. Its
// threads run at a lower priority than the network threads, which then answer at once.
// Thread-safety: post() may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace gridmill::http {

class WorkerPool {
 public:
  // maxThreads bounds the threads; past it, tasks wait in order for a free thread.
  explicit WorkerPool(size_t maxThreads,
                      std::chrono::milliseconds idleExit = std::chrono::seconds(30));
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Runs the queued tasks, then waits for every thread to end.
  ~WorkerPool();

  void post(std::function<void()> task);

 private:
  void work();

  const size_t maxThreads_;
  const std::chrono::milliseconds idleExit_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace gridmill::http
