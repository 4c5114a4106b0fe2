/*
 * Runs OpeningStream over a local socket pair, with the test acting as the server on the other
 * end. The tests check where each read stops, by looking at what is left in the client's socket,
 * and the exact error text for each bound, the deadline and a closed connection. Threads write the
 * server's bytes where the client must read while they are still coming, and they are joined
 * before their pair closes its descriptors.
 */
#include "platform/net/opening/opening_stream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/net/opening/opening_limits.h"
#include "testing/tcp_listener.h"
#include "testing/time_allowance.h"

namespace platform::opening {
namespace {

using namespace std::chrono_literals;

// A connected pair: the client's end is non-blocking, as SpeakOpening gets it; the test writes
// the server's bytes into the other end.
struct Pair {
  int client = -1;
  int server = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client = fds[0];
    server = fds[1];
    fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
  }
  ~Pair() {
    close(client);
    if (server >= 0) close(server);
  }
  void Write(std::string_view bytes) { ASSERT_TRUE(testing_support::WriteAll(server, bytes.data(), bytes.size())); }
  void CloseServer() {
    close(server);
    // Marks the end as closed so that the destructor does not close the same descriptor number
    // twice.
    server = -1;
  }
  // What is left unread on the client's end.
  std::string Unread() {
    std::string left;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) left.append(buffer, static_cast<size_t>(n));
    // Ends when nothing is waiting or the peer has closed, and consumes what it returns, so a
    // second call gives only newer bytes.
    return left;
  }
};

Context Within(std::chrono::milliseconds timeout) { return Context::Background().WithTimeout(timeout); }

TEST(OpeningStream, ReadsLinesAndMessagesToTheirExactEnd) {
  Pair pair;
  OpeningStream stream(pair.client, Within(2s), "smtp");
  // All the answers arrive in one write, so each read has later bytes behind it that it must leave
  // alone. The lines cover CR LF, a bare LF and an empty line, and "rest" must still be in the
  // socket at the end.
  pair.Write("220 a\r\nb\n\r\nxy\x16\x03rest");
  EXPECT_EQ(stream.ReadLine(), "220 a");
  EXPECT_EQ(stream.ReadLine(), "b");
  EXPECT_EQ(stream.ReadLine(), "");
  EXPECT_EQ(stream.ReadExact(2), "xy");
  EXPECT_EQ(stream.ReadThrough('\x03', kMaxLine, "record"), "\x16\x03");
  EXPECT_EQ(pair.Unread(), "rest");
}

TEST(OpeningStream, ALineIsBoundedWithItsTerminator) {
  struct Case {
    std::string bytes;
    bool fits;
  } cases[] = {
      {std::string(kMaxLine.bytes - 1, 'a') + "\n", true},
      {std::string(kMaxLine.bytes - 2, 'a') + "\r\n", true},
      {std::string(kMaxLine.bytes, 'a') + "\n", false},
      {std::string(kMaxLine.bytes - 1, 'a') + "\r\n", false},
      {std::string(3 * kMaxLine.bytes, 'a'), false},  // a greeting that never ends
  };
  for (const Case& c : cases) {
    Pair pair;
    OpeningStream stream(pair.client, Within(2s), "imap");
    pair.Write(c.bytes);
    const Result<std::string> line = stream.ReadLine();
    ASSERT_EQ(line.has_value(), c.fits) << c.bytes.size();
    if (c.fits) {
      // No CR may be left either: the second case ends in CR LF and must lose both.
      EXPECT_EQ(line->find_first_not_of('a'), std::string::npos);
    } else {
      EXPECT_EQ(line.error().message, "imap: the server's line is larger than 4 KiB");
      // Nothing past the bound was taken.
      EXPECT_EQ(pair.Unread().size(), c.bytes.size() - kMaxLine.bytes);
    }
  }
}

TEST(OpeningStream, AllReadsTogetherAreBounded) {
  Pair pair;
  OpeningStream stream(pair.client, Within(5s), "smtp");
  // A thread writes because the pair's buffers may not hold all 64 KiB before the client starts
  // reading.
  std::thread writer([&] {
    const std::string line = "250-" + std::string(1000, 'x') + "\r\n";
    // Each line is 4 + 1000 + 2 = 1006 bytes. The loop sends 66 of them, 66396 bytes, so the last
    // one crosses the bound of 65536.
    for (size_t sent = 0; sent <= kMaxOpening.bytes; sent += line.size()) {
      if (!testing_support::WriteAll(pair.server, line.data(), line.size())) break;
    }
  });
  Result<std::string> line;
  size_t lines = 0;
  while ((line = stream.ReadLine())) ++lines;
  EXPECT_EQ(line.error().message, "smtp: what the server sent before TLS is larger than 64 KiB");
  // 65 whole lines make 65390 bytes; the 66th finds room for only 146 and fails without its LF.
  EXPECT_EQ(lines, kMaxOpening.bytes / 1006);
  writer.join();

  Pair exact;
  OpeningStream messages(exact.client, Within(2s), "ldap");
  // Nothing was written to this pair: the count alone is refused, before any read, or the error
  // would be the deadline's.
  EXPECT_EQ(messages.ReadExact(kMaxOpening.bytes + 1).error().message,
            "ldap: what the server sent before TLS is larger than 64 KiB");
}

TEST(OpeningStream, TheDeadlineEndsEveryWait) {
  Pair silent;
  OpeningStream stream(silent.client, Within(100ms), "pop3");
  const auto start = std::chrono::steady_clock::now();
  // The deadline's error carries no scheme in front, unlike the others.
  EXPECT_EQ(stream.ReadLine().error().message, kDeadlineExceeded);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms + testing_support::Allowance(400ms));

  // One byte every 20 ms of a line that would take a second.
  Pair trickle;
  OpeningStream slow(trickle.client, Within(150ms), "ftp");
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    // Each byte wakes the reader, but the deadline is one point in time and not a pause allowed
    // between bytes, so the read ends at 150 ms with only a few bytes in hand.
    for (int i = 0; i < 50 && !stop; ++i) {
      testing_support::WriteAll(trickle.server, "2", 1);
      std::this_thread::sleep_for(20ms);
    }
  });
  EXPECT_EQ(slow.ReadLine().error().message, kDeadlineExceeded);
  // Lets the writer leave early instead of sending all 50 bytes; it must be joined before trickle
  // closes the descriptor it writes to.
  stop = true;
  writer.join();

  // A write into a full socket waits for room until the deadline as well.
  Pair full;
  OpeningStream sender(full.client, Within(100ms), "ldap");
  // 16 MiB is meant to exceed what the socket buffers, and nobody reads the other end, so Send has
  // to wait for POLLOUT.
  EXPECT_EQ(sender.Send(std::string(16 << 20, 'x')).error().message, kDeadlineExceeded);
}

TEST(OpeningStream, TheServerClosing) {
  Pair pair;
  OpeningStream stream(pair.client, Within(2s), "xmpp");
  pair.Write("half a li");
  pair.CloseServer();
  // The nine bytes sent before the close are still delivered; the end comes while ReadLine looks
  // for the LF.
  EXPECT_EQ(stream.ReadLine().error().message, "xmpp: the server closed the connection");
  // Without MSG_NOSIGNAL this write would raise SIGPIPE and end the test program.
  EXPECT_EQ(stream.Send("more\r\n").error().message, "xmpp: the server closed the connection");

  Pair early;
  OpeningStream exact(early.client, Within(2s), "mysql");
  early.Write("abc");
  early.CloseServer();
  EXPECT_EQ(exact.ReadExact(4).error().message, "mysql: the server closed the connection");
}

TEST(OpeningStream, NothingMayFollowTheAgreement) {
  Pair quiet;
  OpeningStream stream(quiet.client, Within(2s), "smtp");
  // Succeeds at once on a silent connection; it does not wait out the two seconds.
  EXPECT_TRUE(stream.ExpectNothingMore());

  Pair injected;
  OpeningStream after(injected.client, Within(2s), "smtp");
  injected.Write("220 go ahead\r\n250 injected\r\n");
  // Takes only the first of two lines that came together, which leaves the second for
  // ExpectNothingMore to find.
  ASSERT_EQ(after.ReadLine(), "220 go ahead");
  EXPECT_EQ(after.ExpectNothingMore().error().message,
            "smtp: plain text after the server agreed to start TLS: \"250 injected\\r\\n\"");

  Pair closed;
  OpeningStream gone(closed.client, Within(2s), "imap");
  closed.CloseServer();
  EXPECT_EQ(gone.ExpectNothingMore().error().message, "imap: the server closed the connection after agreeing to start TLS");
}

}  // namespace
}  // namespace platform::opening
