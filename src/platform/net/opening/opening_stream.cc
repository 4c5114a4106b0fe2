/*
 * Send and Receive try the socket first with MSG_DONTWAIT and poll only when it has no room or no
 * data, checking the deadline before each attempt. ReadLine goes through ReadThrough, which like
 * ReadExact takes its bytes with Receive and adds them to received_, the count that holds all
 * reads of one stream under kMaxOpening. ReadThrough peeks before it takes, so bytes behind an
 * answer stay in the socket, where ExpectNothingMore can see them.
 */
#include "platform/net/opening/opening_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/base/text.h"
#include "platform/net/opening/opening_limits.h"

namespace platform::opening {
namespace {

// How much of what a server sent after agreeing to TLS its error shows.
constexpr size_t kShownExtraBytes = 64;

// Milliseconds until the deadline for poll: -1 without one, at least 1 before it so that a
// deadline a fraction of a millisecond away is still waited for.
int PollTimeout(const Context& deadline) {
  const auto end = deadline.Deadline();
  if (!end) return -1;
  // Rounded up, 0.3 ms left gives 1; rounded down it would give 0 and WaitFor would spin until the
  // deadline. A wait cut to INT_MAX only makes WaitFor loop again.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Context::Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

Error OpeningStream::Failure(std::string_view what) const {
  std::string message(scheme_);
  message += ": ";
  message += what;
  return Error{std::move(message)};
}

Error OpeningStream::Breach(std::string_view detail) const {
  return Failure("the server's reply breaks the protocol: " + std::string(detail));
}

Error OpeningStream::BreachQuoting(std::string_view reply) const { return Breach(Quote(reply)); }

Error OpeningStream::SystemFailure(std::string_view op, int errno_value) const {
  return Failure(std::string(op) + ": " + SystemReason(errno_value));
}

Error OpeningStream::OpeningTooLarge() const {
  return Failure("what the server sent before TLS is " + LargerThan(kMaxOpening));
}

Status OpeningStream::WaitFor(short events) {
  for (;;) {
    // A poll that times out returns 0 and an interrupted one fails with EINTR; both come back
    // here, where the deadline decides and the timeout is computed anew.
    if (deadline_.Expired()) return Fail(DeadlineExceeded());
    pollfd fds{fd_, events, 0};
    const int ready = poll(&fds, 1, PollTimeout(deadline_));
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return std::unexpected(SystemFailure("poll", errno));
  }
}

Status OpeningStream::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (deadline_.Expired()) return Fail(DeadlineExceeded());
    // MSG_NOSIGNAL makes a closed peer show as EPIPE instead of a SIGPIPE, which by default ends
    // the process.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Status waited = WaitFor(POLLOUT); !waited) return waited;
      continue;
    }
    if (n < 0 && errno == EPIPE) return std::unexpected(Failure("the server closed the connection"));
    // A send that returns 0 sets no errno, so EIO is reported for it.
    return std::unexpected(SystemFailure("write", n < 0 ? errno : EIO));
  }
  return {};
}

Result<size_t> OpeningStream::Receive(char* data, size_t size, int flags) {
  for (;;) {
    if (deadline_.Expired()) return Fail(DeadlineExceeded());
    const ssize_t n = recv(fd_, data, size, flags | MSG_DONTWAIT);
    if (n > 0) return static_cast<size_t>(n);
    // Zero means the end of the stream because the callers here never ask for zero bytes.
    if (n == 0) return std::unexpected(Failure("the server closed the connection"));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(SystemFailure("read", errno));
    if (Status waited = WaitFor(POLLIN); !waited) return std::unexpected(waited.error());
  }
}

Result<std::string> OpeningStream::ReadThrough(char delimiter, const ByteLimit& limit, std::string_view what) {
  std::string piece;
  for (;;) {
    // The tighter of two bounds: after 65 lines of 1006 bytes, 65390 are counted and room is 146,
    // not 4096. A piece that fills its own limit returns at the end of the loop, so a room of 0
    // means the total is used up.
    const size_t room = std::min(limit.bytes - piece.size(), kMaxOpening.bytes - received_);
    if (room == 0) return std::unexpected(OpeningTooLarge());
    // Looks at what has come first and takes only the bytes up to the delimiter: the rest
    // belongs to the next answer, or to the TLS handshake.
    const size_t held = piece.size();
    piece.resize(held + room);
    char* const fresh = piece.data() + held;
    const Result<size_t> seen = Receive(fresh, room, MSG_PEEK);
    if (!seen) return std::unexpected(seen.error());
    const void* found = std::memchr(fresh, delimiter, *seen);
    const size_t wanted = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - fresh) + 1 : *seen;
    size_t taken = 0;
    // These bytes were just peeked and are already there; the loop covers a recv that returns
    // fewer.
    while (taken < wanted) {
      const Result<size_t> got = Receive(fresh + taken, wanted - taken, 0);
      if (!got) return std::unexpected(got.error());
      taken += *got;
    }
    received_ += taken;
    // Cuts the peeked bytes after the delimiter from the string; they are still in the socket.
    piece.resize(held + taken);
    if (found != nullptr) return piece;
    // Tested after the delimiter, so 4095 characters and an LF still pass a limit of 4096.
    if (piece.size() >= limit.bytes) {
      return std::unexpected(Failure("the server's " + std::string(what) + " is " + LargerThan(limit)));
    }
  }
}

Result<std::string> OpeningStream::ReadLine() {
  Result<std::string> line = ReadThrough('\n', kMaxLine, "line");
  if (!line) return line;
  line->pop_back();
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return line;
}

Result<std::string> OpeningStream::ReadExact(size_t count) {
  // received_ stays within the bound, so this subtraction cannot wrap, while received_ + count
  // could. The test comes before count bytes are allocated.
  if (count > kMaxOpening.bytes - received_) return std::unexpected(OpeningTooLarge());
  std::string bytes(count, '\0');
  size_t taken = 0;
  while (taken < count) {
    const Result<size_t> got = Receive(bytes.data() + taken, count - taken, 0);
    if (!got) return std::unexpected(got.error());
    taken += *got;
  }
  received_ += count;
  return bytes;
}

Status OpeningStream::ExpectNothingMore() {
  char extra[kShownExtraBytes];
  for (;;) {
    // Calls recv directly because Receive would wait for a byte, and here an empty socket is the
    // success.
    const ssize_t n = recv(fd_, extra, sizeof extra, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      return std::unexpected(Failure("plain text after the server agreed to start TLS: " +
                                     Quote(std::string_view(extra, static_cast<size_t>(n)))));
    }
    if (n == 0) return std::unexpected(Failure("the server closed the connection after agreeing to start TLS"));
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
    return std::unexpected(SystemFailure("read", errno));
  }
}

}  // namespace platform::opening
