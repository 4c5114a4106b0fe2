/*
 * Finds an unused loopback port by letting the kernel pick one, and fetches a page with a single
 * blocking exchange over a fresh connection. The fetch collects the whole response until the
 * server closes, and only then splits it into status and body.
 */
#include "testing/loopback_http.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/unique_fd.h"
#include "testing/tcp_listener.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxReply = 16 << 20;

}  // namespace

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  // The port in addr is still 0, which asks the kernel to choose one; getsockname then reads the
  // choice back into addr.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

std::optional<HttpReply> GetLoopback(int port, std::string_view target, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const platform::UniqueFd fd(ConnectLoopback(port));
  if (fd.get() < 0) return std::nullopt;
  const std::string request =
      "GET " + std::string(target) + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  if (!WriteAll(fd.get(), request.data(), request.size())) return std::nullopt;
  std::string response;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // What is left is rounded down to whole milliseconds, so the last fraction of one already
    // counts as expired.
    if (left.count() <= 0) return std::nullopt;
    pollfd readable{fd.get(), POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    response.append(buffer, static_cast<size_t>(n));
    // The limit covers the status line and headers as well as the body.
    if (response.size() > kMaxReply) return std::nullopt;
  }
  // "HTTP/1.x NNN ..." then the header, a blank line and the body.
  const size_t body = response.find("\r\n\r\n");
  // Twelve characters reach just past the status code: in "HTTP/1.1 200" the code is at 9 to 11,
  // where substr takes it.
  if (!response.starts_with("HTTP/1.") || response.size() < 12 || body == std::string::npos) {
    return std::nullopt;
  }
  HttpReply reply;
  reply.status = std::atoi(response.substr(9, 3).c_str());
  reply.body = response.substr(body + 4);
  return reply;
}

}  // namespace testing_support
