// Clang's thread-safety attributes, so that the compiler checks which lock guards what: a
// Clang build with -Wthread-safety reports every access to guarded state without its lock.
// Other compilers see nothing. Mutex is a std::mutex the analysis knows as a lock.
// Thread-safety: Mutex is a mutex; the macros are compile-time annotations only.
#pragma once

#include <mutex>

#if defined(__clang__)
#define GRIDMILL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define GRIDMILL_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) GRIDMILL_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY GRIDMILL_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) GRIDMILL_THREAD_ATTRIBUTE(guarded_by(x))
#define REQUIRES(...) GRIDMILL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) GRIDMILL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) GRIDMILL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define EXCLUDES(...) GRIDMILL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) GRIDMILL_THREAD_ATTRIBUTE(assert_capability(x))
#define RETURN_CAPABILITY(x) GRIDMILL_THREAD_ATTRIBUTE(lock_returned(x))

namespace gridmill {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

 private:
  std::mutex mu_;
};

}  // namespace gridmill
