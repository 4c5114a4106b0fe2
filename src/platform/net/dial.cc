/*
 * Opens a TCP connection by resolving the host and trying its addresses one after another under a
 * single deadline. Two kinds of failure are kept apart: an errno inside an Attempt lets Dial go on
 * to the next address, while an error in the Result ends the whole call.
 */
#include "platform/net/dial.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/net/wait_ready.h"

namespace platform {
namespace {

// One connection attempt: the connected socket, or the errno that ended the attempt.
struct Attempt {
  UniqueFd fd;
  int error = 0;
};

// Connects a new socket to `address`; only a passed deadline fails.
Result<Attempt> ConnectTo(const SocketAddress& address, const Context& deadline) {
  Attempt attempt{UniqueFd(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP))};
  const int fd = attempt.fd.get();
  if (fd < 0) return Attempt{UniqueFd(), errno};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    // A non-blocking connect normally reports EINPROGRESS, and an interrupted one also goes on in
    // the background, so both wait for the socket to become writable.
    if (errno != EINPROGRESS && errno != EINTR) return Attempt{UniqueFd(), errno};
    if (Status ready = WaitReady(fd, POLLOUT, deadline); !ready) return std::unexpected(ready.error());
    // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) return Attempt{UniqueFd(), error};
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return attempt;
}

}  // namespace

Result<UniqueFd> Dial(const Context& deadline, std::string_view host, uint16_t port, const Lookup& lookup) {
  Result<std::vector<SocketAddress>> addresses = Resolve(deadline, host, port, lookup);
  if (!addresses) return std::unexpected(addresses.error());
  std::optional<std::string> first_error;
  for (const SocketAddress& address : *addresses) {
    if (deadline.Expired()) return Fail(DeadlineExceeded());
    Result<Attempt> attempt = ConnectTo(address, deadline);
    if (!attempt) return std::unexpected(attempt.error());
    if (attempt->error == 0) return std::move(attempt->fd);
    // Later failures do not replace the first reason, which is reported only if no address
    // accepts.
    if (!first_error) first_error = "dial tcp " + address.Text() + ": connect: " + SystemReason(attempt->error);
  }
  // Reached only when the lookup succeeded with an empty list.
  if (!first_error) return Fail("dial tcp: lookup " + std::string(host) + ": could not resolve host");
  return Fail(*first_error);
}

}  // namespace platform
