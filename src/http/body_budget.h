// BodyBudget is the memory that the bodies of requests in flight may hold together, shared by
// all connections: a request takes the bytes of its body before they are read (its declared
// length, or each chunk's size as it comes) and gives them back once its handler has answered,
// since the handler's work on a body costs memory in proportion to it. A request that does not
// fit is refused (503) instead of queued: the client learns at once and may retry, and nothing
// holds a connection while it waits.
// Thread-safety: take() and give() may be called from any thread; a Hold belongs to one task.
#pragma once

#include <atomic>
#include <cstddef>

namespace gridmill::http {

class BodyBudget {
 public:
  explicit BodyBudget(size_t bytes) : left_(bytes) {}

  // Takes n bytes, or nothing and false when fewer are left.
  bool take(size_t n);
  void give(size_t n) { left_.fetch_add(n); }

  // The bytes one request holds, given back when the Hold ends.
  class Hold {
   public:
    Hold() = default;
    explicit Hold(BodyBudget& budget) : budget_(&budget) {}
    Hold(Hold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.bytes_ = 0; }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

    // Takes n more bytes for this request; false when the budget has not that many left.
    bool add(size_t n);
    void release();
    size_t bytes() const { return bytes_; }

   private:
    BodyBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

 private:
  std::atomic<size_t> left_;
};

}  // namespace gridmill::http
