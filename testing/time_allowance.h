// Wall-clock bounds for tests. The sanitizer builds run several times slower than the plain one,
// so every bound on work a test measures is stretched there by the same factor; a test that
// needs a tighter bound asserts order and outcome instead.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 4;
#else
inline constexpr int kSlowdown = 1;
#endif

// The time `plain` allowed in the plain build, stretched for the build the test runs in. Delays
// and deadlines the test sets up itself are added to it, never stretched.
constexpr std::chrono::milliseconds Allowance(std::chrono::milliseconds plain) { return plain * kSlowdown; }

// A hundred requests over one kept-alive connection: well under a second in the plain build.
inline constexpr std::chrono::milliseconds kHundredRequestsLimit = Allowance(std::chrono::seconds(1));

// Whether `done` holds within `limit` (stretched as Allowance does), asked every `interval`: for
// what a server thread records after the client has finished, or a daemon once it is ready.
template <typename Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(2),
                std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + Allowance(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace testing_support
