/*
 * Implements the shared budget's lock-free take and the Hold's move and release; a Hold's bytes go
 * back when it is reassigned or destroyed.
 */
#include "http/body_budget.h"

#include <utility>

namespace gridmill::http {

bool BodyBudget::take(size_t n) {
  size_t left = left_.load();
  // compare_exchange_weak reloads left when it fails, so the check is retried against bytes
  // another thread took or gave; left never drops below zero.
  do {
    if (left < n) return false;
  } while (!left_.compare_exchange_weak(left, left - n));
  return true;
}

BodyBudget::Hold& BodyBudget::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = other.budget_;
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool BodyBudget::Hold::add(size_t n) {
  if (n == 0) return true;
  if (budget_ == nullptr || !budget_->take(n)) return false;
  bytes_ += n;
  return true;
}

void BodyBudget::Hold::release() {
  if (budget_ != nullptr && bytes_ > 0) budget_->give(bytes_);
  bytes_ = 0;
}

}  // namespace gridmill::http
