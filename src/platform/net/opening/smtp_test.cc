/*
 * Plays an SMTP server from a script of steps and compares the outcome, either the handover to TLS
 * or the exact error text. The first test also checks every byte the client sent; the table varies
 * how replies are framed, split and refused at the greeting, EHLO and STARTTLS.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/opening_peer.h"

namespace platform {
namespace {

using namespace testing_support;

// Awaiting the exact EHLO line also pins the fixed name the client gives.
const std::vector<PeerStep> kGreetingAndEhlo = {Send("220 mx.example.com ESMTP\r\n"), Await("EHLO localhost\r\n")};

TEST(SmtpOpening, FollowsTheConversation) {
  // STARTTLS stands in the middle of the list, so the reply has to be read to "250 8BITMIME"
  // before the client sends its command.
  const OpeningRun run = RunOpening(
      Opening::kSmtp,
      kGreetingAndEhlo + std::vector{Send("250-mx.example.com Hello\r\n250-PIPELINING\r\n250-STARTTLS\r\n250 8BITMIME\r\n"),
                                     Await("STARTTLS\r\n"), Send("220 2.0.0 Ready to start TLS\r\n")} +
          TlsHandoff());
  EXPECT_EQ(Outcome(run), "handed over");
  EXPECT_EQ(run.received, "EHLO localhost\r\nSTARTTLS\r\n" + std::string(kClientHello));
}

TEST(SmtpOpening, Replies) {
  // The closing steps shared by the cases that reach the handover.
  const std::vector<PeerStep> starttls = {Await("STARTTLS\r\n"), Send("220 go ahead\r\n")};
  // The want texts show quoted replies: the lines of a reply are joined by a line feed, which
  // Quote writes as \n, and an escape byte from the server comes out as \x1b.
  struct Case {
    const char* name;
    std::vector<PeerStep> script;
    std::string want;
  } cases[] = {
      {"multi-line greeting, bare line feeds, keyword in lower case, code alone",
       std::vector{Send("220-mx.example.com\n220-no UCE\r\n220\r\n"), Await("EHLO localhost\r\n"),
                   Send("250-mx\n250-SIZE 1000\n250 starttls\n")} + starttls + TlsHandoff(),
       "handed over"},
      {"replies in pieces", std::vector{Send("22"), Pause(std::chrono::milliseconds(20)), Send("0 mx\r"),
                                        Pause(std::chrono::milliseconds(20)), Send("\n"), Await("EHLO localhost\r\n"),
                                        Send("250-mx\r\n250-STAR"), Pause(std::chrono::milliseconds(20)),
                                        Send("TTLS\r\n250 OK\r\n")} + starttls + TlsHandoff(),
       "handed over"},
      {"no STARTTLS", kGreetingAndEhlo + std::vector{Send("250-mx\r\n250-SIZE 1000\r\n250 XSTARTTLS\r\n")},
       "smtp: no STARTTLS in the server's EHLO answer"},
      {"STARTTLS only as the server's name",
       kGreetingAndEhlo + std::vector{Send("250 STARTTLS\r\n")}, "smtp: no STARTTLS in the server's EHLO answer"},
      {"STARTTLS refused", kGreetingAndEhlo + std::vector{Send("250-mx\r\n250 STARTTLS\r\n"), Await("STARTTLS\r\n"),
                                                          Send("454 4.7.0 TLS not available\r\n")},
       "smtp: STARTTLS refused: \"454 4.7.0 TLS not available\""},
      {"STARTTLS refused on two lines",
       kGreetingAndEhlo + std::vector{Send("250-mx\r\n250 STARTTLS\r\n"), Await("STARTTLS\r\n"),
                                      Send("454-TLS is off\r\n454 \x1b[31mtry later\r\n")},
       "smtp: STARTTLS refused: \"454-TLS is off\\n454 \\x1b[31mtry later\""},
      {"connection refused in the greeting", {Send("554 5.3.2 no service for you\r\n")},
       "smtp: the server refused the connection: \"554 5.3.2 no service for you\""},
      {"EHLO refused", kGreetingAndEhlo + std::vector{Send("502 5.5.2 command not recognized\r\n")},
       "smtp: EHLO refused: \"502 5.5.2 command not recognized\""},
      {"not a reply", {Send("SSH-2.0-OpenSSH_9.2\r\n")},
       "smtp: the server's reply breaks the protocol: \"SSH-2.0-OpenSSH_9.2\""},
      {"a greeting that is not 220", {Send("250 hello\r\n")},
       "smtp: the server's reply breaks the protocol: \"250 hello\""},
      {"codes change within a reply", kGreetingAndEhlo + std::vector{Send("250-mx\r\n251 STARTTLS\r\n")},
       "smtp: the server's reply breaks the protocol: \"251 STARTTLS\""},
      {"a code without a separator", {Send("220mx\r\n")}, "smtp: the server's reply breaks the protocol: \"220mx\""},
  };
  // "250 STARTTLS" alone offers nothing, because the first line of an EHLO reply is skipped as the
  // server's greeting, and "XSTARTTLS" fails as a different word. A greeting of 554 counts as a
  // refusal since it is at least 400, while 250 breaks the protocol. "251 STARTTLS" after "250-mx"
  // fails because a reply keeps one code.
  for (const Case& c : cases) EXPECT_EQ(Outcome(RunOpening(Opening::kSmtp, c.script)), c.want) << c.name;
}

}  // namespace
}  // namespace platform
