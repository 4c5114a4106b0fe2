// The operation context handed to every check: an optional deadline that bounds its work.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/base/error.h"

namespace platform {

// The error of an operation whose context's deadline passed before it was done.
inline constexpr std::string_view kDeadlineExceeded = "context deadline exceeded";
inline Error DeadlineExceeded() { return Error{std::string(kDeadlineExceeded), ErrorKind::kDeadline}; }

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The driver's context: no deadline, never cancelled.
  static Context Background() { return Context(); }

  // A child context that ends after `timeout`, or earlier when the parent ends.
  Context WithTimeout(Clock::duration timeout) const {
    Context child = *this;
    Clock::time_point end = Clock::now() + timeout;
    if (!child.deadline_ || end < *child.deadline_) child.deadline_ = end;
    return child;
  }

  std::optional<Clock::time_point> Deadline() const { return deadline_; }
  bool Expired() const { return deadline_ && Clock::now() >= *deadline_; }

 private:
  std::optional<Clock::time_point> deadline_;
};

}  // namespace platform
