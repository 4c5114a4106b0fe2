#include "platform/net/wait_ready.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {

Status WaitReady(int fd, short events, const Context& deadline) {
  while (true) {
    int timeout_ms = -1;
    if (const auto end = deadline.Deadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Context::Clock::now());
      if (left.count() <= 0) return Fail(DeadlineExceeded());
      timeout_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
    }
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return Fail("poll: " + SystemReason(errno));
  }
}

}  // namespace platform
