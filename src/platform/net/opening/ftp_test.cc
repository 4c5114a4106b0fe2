/*
 * Plays scripted FTP servers against the opening and compares its outcome as text: "handed over"
 * once TLS takes over, or else the exact error, prefix included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/opening_peer.h"

namespace platform {
namespace {

using namespace testing_support;

TEST(FtpOpening, AuthTls) {
  const OpeningRun run = RunOpening(
      Opening::kFtp, std::vector{Send("220 (vsFTPd 3.0.3)\r\n"), Await("AUTH TLS\r\n"),
                                 Send("234 Proceed with negotiation.\r\n")} +
                         TlsHandoff());
  EXPECT_EQ(Outcome(run), "handed over");
  // Matching the whole of what the peer received shows that AUTH TLS is the only command sent and
  // that the ClientHello follows it directly.
  EXPECT_EQ(run.received, "AUTH TLS\r\n" + std::string(kClientHello));
}

// In the first case 120 is read past, and the 220- reply ends only at "220 ready": an indented
// code or "220-" does not close it. Before AUTH TLS, a code from 400 up (421) reads as a refusal,
// another unexpected one (230) as a protocol breach.
TEST(FtpOpening, Replies) {
  struct Case {
    const char* name;
    std::vector<PeerStep> script;
    std::string want;
  } cases[] = {
      {"multi-line greeting whose inner lines are free text, after a 120",
       std::vector{Send("120 ready in 1 minute\r\n220-Welcome\r\n  220 is not the end\r\n220-nor is this\r\n220 ready\r\n"),
                   Await("AUTH TLS\r\n"), Send("234-AUTH TLS ok\r\n234 go\r\n")} +
           TlsHandoff(),
       "handed over"},
      {"AUTH TLS refused", {Send("220 ready\r\n"), Await("AUTH TLS\r\n"), Send("530 Please login with USER and PASS.\r\n")},
       "ftp: AUTH TLS refused: \"530 Please login with USER and PASS.\""},
      {"AUTH TLS not known", {Send("220 ready\r\n"), Await("AUTH TLS\r\n"), Send("502-Command\r\n502 not implemented\r\n")},
       "ftp: AUTH TLS refused: \"502-Command\\n502 not implemented\""},
      {"connection refused", {Send("421 Too many users\r\n")},
       "ftp: the server refused the connection: \"421 Too many users\""},
      {"not a reply", {Send("+OK pop3 here\r\n")}, "ftp: the server's reply breaks the protocol: \"+OK pop3 here\""},
      {"a greeting that is not 220", {Send("230 logged in\r\n")},
       "ftp: the server's reply breaks the protocol: \"230 logged in\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(RunOpening(Opening::kFtp, c.script)), c.want) << c.name;
}

}  // namespace
}  // namespace platform
