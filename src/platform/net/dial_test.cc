#include "platform/net/dial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "testing/tcp_listener.h"
#include "testing/time_allowance.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A port on 127.0.0.1 that nothing listens on: bound, never listening, for the life of the object.
class ClosedPort {
 public:
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
  }
  uint16_t port() const { return port_; }

 private:
  UniqueFd fd_;
  uint16_t port_ = 0;
};

SocketAddress Loopback(uint16_t port) { return Resolve(Context::Background(), "127.0.0.1", port).value()[0]; }

TEST(Dial, ConnectsNonBlockingAndCloseOnExec) {
  testing_support::TcpListener listener([](int, int) {});
  auto fd = Dial(Context::Background().WithTimeout(5s), "127.0.0.1", static_cast<uint16_t>(listener.port()));
  ASSERT_TRUE(fd.has_value()) << fd.error().message;
  EXPECT_TRUE(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC);
  auto by_name = Dial(Context::Background().WithTimeout(5s), "localhost", static_cast<uint16_t>(listener.port()));
  // localhost may name ::1 first, where nothing listens; the next address is tried.
  EXPECT_TRUE(by_name.has_value()) << by_name.error().message;
}

TEST(Dial, EachAddressIsTriedInTurnAndTheFirstReasonIsKept) {
  ClosedPort closed;
  testing_support::TcpListener listener([](int, int) {});
  const auto addresses = [](std::vector<SocketAddress> list) {
    return [list](const std::string&, uint16_t) -> Result<std::vector<SocketAddress>> { return list; };
  };
  const Context ctx = Context::Background().WithTimeout(5s);
  auto second = Dial(ctx, "two.example.test", 443,
                     addresses({Loopback(closed.port()), Loopback(static_cast<uint16_t>(listener.port()))}));
  EXPECT_TRUE(second.has_value()) << second.error().message;
  EXPECT_TRUE(testing_support::Eventually([&] { return listener.accepted() == 1; }));

  auto none = Dial(ctx, "127.0.0.1", closed.port());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "dial tcp 127.0.0.1:" + std::to_string(closed.port()) + ": connect: connection refused");
  auto empty = Dial(ctx, "nothing.example.test", 443, addresses({}));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message, "dial tcp: lookup nothing.example.test: could not resolve host");
}

// A listener whose queue is full and that never accepts drops further SYNs: the connection
// attempt waits until the deadline.
TEST(Dial, AConnectionThatIsNeverAnsweredEndsAtTheDeadline) {
  UniqueFd full(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(full.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(full.get(), 0), 0);
  ASSERT_EQ(::getsockname(full.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const uint16_t port = ntohs(addr.sin_port);
  std::vector<UniqueFd> queued;
  for (int i = 0; i < 4; ++i) {
    auto fd = Dial(Context::Background().WithTimeout(100ms), "127.0.0.1", port);
    if (!fd) break;
    queued.push_back(std::move(*fd));
  }
  ASSERT_FALSE(queued.empty());
  const auto start = std::chrono::steady_clock::now();
  auto fd = Dial(Context::Background().WithTimeout(300ms), "127.0.0.1", port);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(fd.has_value());
  EXPECT_EQ(fd.error().message, kDeadlineExceeded);
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 300ms + testing_support::Allowance(300ms));
}

}  // namespace
}  // namespace platform
