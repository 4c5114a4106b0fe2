/*
 * Plays the server's side of a POP3 opening from a script of steps and compares the outcome,
 * either the handover to TLS or the exact error text. One test follows the full conversation and
 * also checks the bytes the client sent; the other runs a table of answers that end the opening at
 * different points.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/opening_peer.h"

namespace platform {
namespace {

using namespace testing_support;

TEST(Pop3Opening, CapaThenStls) {
  // STLS is not the last capability, so the client must read on to the lone "." after finding it;
  // otherwise "SASL PLAIN" would be taken for the answer to STLS. "..stuffed" starts with a dot
  // but does not end the list.
  const OpeningRun run = RunOpening(
      Opening::kPop3,
      std::vector{Send("+OK Dovecot ready.\r\n"), Await("CAPA\r\n"),
                  Send("+OK\r\nCAPA\r\nTOP\r\nUIDL\r\nRESP-CODES\r\n..stuffed\r\nSTLS\r\nSASL PLAIN\r\n.\r\n"),
                  Await("STLS\r\n"), Send("+OK Begin TLS negotiation now.\r\n")} +
          TlsHandoff());
  EXPECT_EQ(Outcome(run), "handed over");
  EXPECT_EQ(run.received, "CAPA\r\nSTLS\r\n" + std::string(kClientHello));
}

TEST(Pop3Opening, Answers) {
  // The start shared by the cases that get past the greeting.
  const std::vector<PeerStep> capa = {Send("+OK ready\r\n"), Await("CAPA\r\n")};
  struct Case {
    const char* name;
    std::vector<PeerStep> script;
    std::string want;
  } cases[] = {
      {"no STLS", capa + std::vector{Send("+OK\r\nTOP\r\nUSER\r\n.\r\n")}, "pop3: no STLS in the server's capabilities"},
      {"STLS only byte-stuffed into another word", capa + std::vector{Send("+OK\r\n.STLSX\r\n.\r\n")},
       "pop3: no STLS in the server's capabilities"},
      {"a server without CAPA is asked for STLS all the same",
       capa + std::vector{Send("-ERR unknown command\r\n"), Await("STLS\r\n"), Send("+OK go\r\n")} + TlsHandoff(),
       "handed over"},
      {"STLS refused",
       capa + std::vector{Send("+OK\r\nSTLS\r\n.\r\n"), Await("STLS\r\n"), Send("-ERR [SYS/TEMP] not now\r\n")},
       "pop3: STLS refused: \"-ERR [SYS/TEMP] not now\""},
      {"connection refused", {Send("-ERR too busy\r\n")}, "pop3: the server refused the connection: \"-ERR too busy\""},
      {"not a greeting", {Send("* OK IMAP ready\r\n")}, "pop3: the server's reply breaks the protocol: \"* OK IMAP ready\""},
      {"an answer to CAPA that is neither", capa + std::vector{Send("+OKAY\r\n")},
       "pop3: the server's reply breaks the protocol: \"+OKAY\""},
      {"an answer to STLS that is neither",
       capa + std::vector{Send("+OK\r\nSTLS\r\n.\r\n"), Await("STLS\r\n"), Send("maybe\r\n")},
       "pop3: the server's reply breaks the protocol: \"maybe\""},
  };
  // ".STLSX" loses its stuffed dot and becomes "STLSX", which fails because whole words are
  // compared. "+OKAY" is no "+OK" since neither a space nor the end follows the K.
  for (const Case& c : cases) EXPECT_EQ(Outcome(RunOpening(Opening::kPop3, c.script)), c.want) << c.name;
}

}  // namespace
}  // namespace platform
