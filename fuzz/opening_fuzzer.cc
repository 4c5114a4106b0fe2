// Protocol openings against arbitrary server bytes. The first input byte picks the opening; the
// rest is everything the server sends, written into a socket pair before the opening begins,
// whose server side then ends. Properties:
// - the opening ends with an error of its own and never waits for the deadline, since the bytes
//   are all there and then the connection ends; it takes at most the opening's bound of them;
// - every error begins with the scheme and is one printable line;
// - when it ends because the server closed after agreeing to start TLS, the same bytes with the
//   connection left open succeed and leave nothing unread, and the same bytes followed by the
//   first bytes of a TLS record fail as plain text after the agreement and leave exactly those
//   unread: the opening never reads past the server's agreement.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/base/context.h"
#include "platform/base/text.h"
#include "platform/net/opening/opening.h"
#include "platform/net/opening/opening_limits.h"

namespace {

struct Protocol {
  platform::Opening opening;
  std::string_view scheme;
};

constexpr Protocol kProtocols[] = {
    {platform::Opening::kSmtp, "smtp"}, {platform::Opening::kImap, "imap"},
    {platform::Opening::kPop3, "pop3"}, {platform::Opening::kFtp, "ftp"},
    {platform::Opening::kLdap, "ldap"}, {platform::Opening::kPostgres, "postgres"},
    {platform::Opening::kMysql, "mysql"}, {platform::Opening::kXmpp, "xmpp"},
};

constexpr std::string_view kRecordStart = "\x16\x03\x01";

// One opening against `server`: what it gave and how many of the server's bytes it left unread.
struct Run {
  platform::Status status;
  size_t unread = 0;
  size_t written = 0;  // how much of `server` the socket took
};

Run Speak(const Protocol& p, std::string_view server, bool end_after) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fuzz::Fail("socketpair");
  const int client = fds[0];
  const int peer = fds[1];
  fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
  Run run;
  while (run.written < server.size()) {
    const ssize_t n = send(peer, server.data() + run.written, server.size() - run.written, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) break;  // the rest does not fit: the input is cut there
    run.written += static_cast<size_t>(n);
  }
  if (end_after) shutdown(peer, SHUT_WR);
  run.status = platform::SpeakOpening(p.opening, client,
                                      platform::Context::Background().WithTimeout(std::chrono::seconds(1)),
                                      "example.com");
  char buffer[4096];
  ssize_t n;
  while ((n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) run.unread += static_cast<size_t>(n);
  close(client);
  close(peer);
  return run;
}

void CheckError(const Protocol& p, const platform::Status& status) {
  if (status) return;
  const std::string& message = status.error().message;
  fuzz::Check(message != platform::kDeadlineExceeded, "no wait for the deadline", message);
  fuzz::Check(message.starts_with(std::string(p.scheme) + ": "), "an error begins with the scheme", message);
  fuzz::Check(fuzz::IsPrintableText(message), "an error is printable", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Protocol& p = kProtocols[data[0] % std::size(kProtocols)];
  std::string_view server(reinterpret_cast<const char*>(data + 1), size - 1);

  const Run ended = Speak(p, server, true);
  server = server.substr(0, ended.written);
  fuzz::Check(!ended.status, "no success with the connection ending");
  CheckError(p, ended.status);
  fuzz::Check(server.size() - ended.unread <= platform::opening::kMaxOpening.bytes, "reads are bounded");
  if (ended.status.error().message != std::string(p.scheme) + ": the server closed the connection after agreeing to start TLS") {
    return 0;
  }
  fuzz::Check(ended.unread == 0, "an agreement is read to its end");

  const Run open = Speak(p, server, false);
  fuzz::Check(open.written == server.size() && open.status.has_value() && open.unread == 0,
              "the agreement succeeds with the connection open", open.status ? "" : open.status.error().message);

  const Run followed = Speak(p, std::string(server) + std::string(kRecordStart), false);
  fuzz::Check(followed.written == server.size() + kRecordStart.size(), "the record fits");
  CheckError(p, followed.status);
  fuzz::Check(!followed.status &&
                  followed.status.error().message == std::string(p.scheme) + ": plain text after the server agreed to start TLS: " +
                                                         platform::Quote(kRecordStart),
              "bytes after the agreement fail the opening", followed.status ? "" : followed.status.error().message);
  fuzz::Check(followed.unread == kRecordStart.size(), "nothing after the agreement is read");
  return 0;
}
