/*
 * Plays scripted IMAP servers against the opening and compares the outcome text. The first two
 * tests take the two ways to learn the capabilities, from the greeting or by asking, and also
 * check the exact bytes the client sent. The last one goes through the answers that end the
 * opening with an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/opening_peer.h"

namespace platform {
namespace {

using namespace testing_support;

TEST(ImapOpening, CapabilitiesFromTheGreeting) {
  const OpeningRun run = RunOpening(
      Opening::kImap,
      std::vector{Send("* OK [CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ STARTTLS "
                       "AUTH=PLAIN] Dovecot ready.\r\n"),
                  Await("a1 STARTTLS\r\n"), Send("a1 OK Begin TLS negotiation now.\r\n")} +
          TlsHandoff());
  EXPECT_EQ(Outcome(run), "handed over");
  // No CAPABILITY command went out, yet STARTTLS still carries a1 and not a0, since its tag is
  // fixed.
  EXPECT_EQ(run.received, "a1 STARTTLS\r\n" + std::string(kClientHello));
}

// Without a response code in the greeting the client has to ask. The lower-case "starttls" and
// "ok" check that capabilities and statuses match in any case, and "* OK still here" that untagged
// data before the tagged answer is skipped.
TEST(ImapOpening, CapabilitiesAskedFor) {
  const OpeningRun run = RunOpening(
      Opening::kImap,
      std::vector{Send("* OK IMAP4rev2 server ready\r\n"), Await("a0 CAPABILITY\r\n"),
                  Send("* CAPABILITY IMAP4rev2 starttls LOGINDISABLED\r\na0 OK CAPABILITY completed\r\n"),
                  Await("a1 STARTTLS\r\n"), Send("* OK still here\r\na1 ok begin\r\n")} +
          TlsHandoff());
  EXPECT_EQ(Outcome(run), "handed over");
  EXPECT_EQ(run.received, "a0 CAPABILITY\r\na1 STARTTLS\r\n" + std::string(kClientHello));
}

// XSTARTTLS must not count as STARTTLS, because capabilities are compared as whole words. A BYE
// reads as a refused connection in the greeting but as an ended session after a command. PREAUTH
// fails even though its capabilities list STARTTLS, as the kind of greeting is checked first.
TEST(ImapOpening, Responses) {
  // The steps up to the client's STARTTLS, shared by the cases that differ only in the server's
  // answer to it.
  const std::vector<PeerStep> offered = {Send("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n"),
                                         Await("a1 STARTTLS\r\n")};
  struct Case {
    const char* name;
    std::vector<PeerStep> script;
    std::string want;
  } cases[] = {
      {"no STARTTLS in the greeting's capabilities", {Send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n")},
       "imap: no STARTTLS in the server's capabilities"},
      {"no STARTTLS when asked",
       {Send("* OK ready\r\n"), Await("a0 CAPABILITY\r\n"),
        Send("* CAPABILITY IMAP4rev1 XSTARTTLS\r\na0 OK done\r\n")},
       "imap: no STARTTLS in the server's capabilities"},
      {"CAPABILITY refused",
       {Send("* OK ready\r\n"), Await("a0 CAPABILITY\r\n"), Send("a0 BAD unknown command\r\n")},
       "imap: CAPABILITY refused: \"a0 BAD unknown command\""},
      {"STARTTLS refused", offered + std::vector{Send("a1 NO not now\r\n")},
       "imap: STARTTLS refused: \"a1 NO not now\""},
      {"STARTTLS answered BAD", offered + std::vector{Send("a1 BAD Command unknown\r\n")},
       "imap: STARTTLS refused: \"a1 BAD Command unknown\""},
      {"connection refused", {Send("* BYE too many connections\r\n")},
       "imap: the server refused the connection: \"* BYE too many connections\""},
      {"session ended instead of an answer", offered + std::vector{Send("* BYE shutting down\r\n")},
       "imap: the server ended the session: \"* BYE shutting down\""},
      {"PREAUTH", {Send("* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] logged in as joe\r\n")},
       "imap: no STARTTLS after the server's PREAUTH greeting: \"* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] logged "
       "in as joe\""},
      {"an answer with another tag", offered + std::vector{Send("a7 OK begin\r\n")},
       "imap: the server's reply breaks the protocol: \"a7 OK begin\""},
      {"a continuation request", offered + std::vector{Send("+ go on\r\n")},
       "imap: the server's reply breaks the protocol: \"+ go on\""},
      {"a tagged answer without a status", offered + std::vector{Send("a1 MAYBE\r\n")},
       "imap: the server's reply breaks the protocol: \"a1 MAYBE\""},
      {"a greeting that is not untagged", {Send("220 smtp.example.com ESMTP\r\n")},
       "imap: the server's reply breaks the protocol: \"220 smtp.example.com ESMTP\""},
  };
  // The name is printed with a mismatch, and the remaining cases still run.
  for (const Case& c : cases) EXPECT_EQ(Outcome(RunOpening(Opening::kImap, c.script)), c.want) << c.name;
}

}  // namespace
}  // namespace platform
