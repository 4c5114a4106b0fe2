// Hostile servers against every opening: each ends in an error of its own, within the deadline
// or the bounds on bytes, and never in a success.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/base/context.h"
#include "testing/opening_peer.h"
#include "testing/time_allowance.h"

namespace platform {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using namespace std::string_literals;

// For the servers that only the deadline ends; the others end by a bound on bytes long before
// the deadline of a real line would pass.
constexpr std::chrono::milliseconds kShortDeadline = 150ms;
// Long enough that a case which should end by a bound or a close shows a different error if that
// check fails to stop it.
constexpr std::chrono::milliseconds kDeadline = 10s;

// A protocol as a well-behaved server speaks it.
struct Protocol {
  Opening opening;
  // Begins every expected error except the deadline's, and names the test instance.
  std::string scheme;
  std::vector<PeerStep> before_first_answer;  // what the client sends first, where it begins
  // Kept apart from the agreement because an agreement can be too short to trickle: PostgreSQL's
  // is the single byte "S", so its entry trickles an error message instead.
  std::string first_answer;                    // at least a dozen bytes, to trickle
  // Stops just short of the agreement, so a case can put a close or extra bytes in its place.
  std::vector<PeerStep> to_agreement;          // everything up to the server's agreement
  // Empty for MySQL, whose server sends nothing between the SSL request and the TLS handshake.
  std::string agreement;
};

const std::string kXmppHeader =
    "<?xml version='1.0'?><stream:stream to='mail.example.com' version='1.0' xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams'>";
const std::string kXmppServerHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
const std::string kLdapRequest = "\x30\x1d\x02\x01\x01\x77\x18\x80\x16"s + "1.3.6.1.4.1.1466.20037";
// The length 8 is big-endian and counts its own four bytes along with the four of the request
// code.
const std::string kSslRequest = "\x00\x00\x00\x08\x04\xd2\x16\x2f"s;
// A handshake of 23 bytes that ends after the capabilities: the SSL request then names the
// character set utf8_general_ci (33).
const std::string kMysqlHandshake = "\x17\x00\x00\x00\x0a"s + "8.0.36\0"s + "\x2a\x00\x00\x00"s + "abcdefgh\0"s + "\xff\xff"s;
// A 32-byte payload (0x20) with sequence 1: capabilities 0x8a00, a packet limit of 16 MiB,
// character set 33 (0x21) and 23 zeros.
const std::string kMysqlSslRequest =
    "\x20\x00\x00\x01\x00\x8a\x00\x00\x00\x00\x00\x01\x21"s + std::string(23, '\0');

// One entry for each opening that speaks. Cases derives the shared attacks from these scripts, so
// an entry has to match the client's messages exactly. The lengths inside binary answers are
// counted by hand: LDAP's 0x0c covers 3 bytes of message ID and 2 + 7 of response, and
// PostgreSQL's 0x10 covers its own 4 bytes and 12 of fields.
std::vector<Protocol> Protocols() {
  return {
      {Opening::kSmtp, "smtp", {}, "220 mx.example.com ESMTP\r\n",
       {Send("220 mx ESMTP\r\n"), Await("EHLO localhost\r\n"), Send("250-mx\r\n250 STARTTLS\r\n"), Await("STARTTLS\r\n")},
       "220 go ahead\r\n"},
      {Opening::kImap, "imap", {}, "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n",
       {Send("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n"), Await("a1 STARTTLS\r\n")}, "a1 OK begin\r\n"},
      {Opening::kPop3, "pop3", {}, "+OK POP3 server ready\r\n",
       {Send("+OK ready\r\n"), Await("CAPA\r\n"), Send("+OK\r\nSTLS\r\n.\r\n"), Await("STLS\r\n")}, "+OK begin\r\n"},
      {Opening::kFtp, "ftp", {}, "220 FTP server ready\r\n", {Send("220 ready\r\n"), Await("AUTH TLS\r\n")},
       "234 go\r\n"},
      {Opening::kLdap, "ldap", {Await(kLdapRequest)}, "\x30\x0c\x02\x01\x01\x78\x07\x0a\x01\x00\x04\x00\x04\x00"s,
       {Await(kLdapRequest)}, "\x30\x0c\x02\x01\x01\x78\x07\x0a\x01\x00\x04\x00\x04\x00"s},
      {Opening::kPostgres, "postgres", {Await(kSslRequest)}, "E\0\0\0\x10SFATAL\0Mno\0\0"s, {Await(kSslRequest)}, "S"},
      {Opening::kMysql, "mysql", {}, kMysqlHandshake, {Send(kMysqlHandshake), Await(kMysqlSslRequest)}, ""},
      {Opening::kXmpp, "xmpp", {Await(kXmppHeader)}, kXmppServerHeader,
       {Await(kXmppHeader), Send(kXmppServerHeader),
        Send("<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>"),
        Await("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>")},
       "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"},
  };
}

struct Case {
  std::string name;
  Opening opening;
  std::vector<PeerStep> script;
  std::string want;
  // The cases written out for a single protocol leave this at its default, since all of them end
  // by a check on the bytes and not by time.
  std::chrono::milliseconds deadline = kDeadline;
};

// Builds the shared cases for each protocol first, then appends those that depend on one
// protocol's syntax.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Protocol& p : Protocols()) {
    const auto add = [&](std::string name, std::vector<PeerStep> script, std::string want) {
      // The expected outcome picks the deadline: a case meant to time out waits only 150 ms, while
      // the others get the full 10 s.
      const std::chrono::milliseconds deadline = want == kDeadlineExceeded ? kShortDeadline : kDeadline;
      cases.push_back({p.scheme + ", " + name, p.opening, std::move(script), std::move(want), deadline});
    };
    add("a silent server", {}, std::string(kDeadlineExceeded));
    add("a server that closes at once", {Close()}, p.scheme + ": the server closed the connection");
    // MySQL's client speaks last and reads nothing after it: a close then meets the handshake.
    if (p.opening != Opening::kMysql) {
      // The client has sent its request for TLS and waits for the answer; a close there must not
      // pass for agreement.
      add("a server that closes before it agrees", p.to_agreement + std::vector{Close()},
          p.scheme + ": the server closed the connection");
    }
    // Bytes that keep arriving must not extend the wait: the deadline covers the opening as a
    // whole, not each read.
    add("a server that trickles its first answer", p.before_first_answer + std::vector{Trickle(p.first_answer, 40ms)},
        std::string(kDeadlineExceeded));
    // MySQL's client speaks last: the server's plain text can only come with its handshake.
    const std::string plain = "250 plain text\r\n";
    // Agreement and plain text go out in a single send, so the extra bytes can already be there
    // when the client finishes reading the agreement. The expected text shows the line end
    // escaped, as \r\n.
    add("plain text right after the agreement",
        p.opening == Opening::kMysql ? std::vector{Send(kMysqlHandshake + plain), Await(kMysqlSslRequest)}
                                     : p.to_agreement + std::vector{Send(p.agreement + plain)},
        p.scheme + ": plain text after the server agreed to start TLS: \"250 plain text\\r\\n\"");
  }
  // Two bounds are at work. Endless bytes without a line end hit the limit on one line; endless
  // short lines each stay under it and are stopped by the limit on the whole opening.
  const std::string line_too_long = ": the server's line is larger than 4 KiB";
  const std::string too_much = ": what the server sent before TLS is larger than 64 KiB";
  // Some endless streams end by syntax before any size bound. LDAP's header declares 0x3fff bytes,
  // one less than 16 KiB, so the body is read in full and then fails because it starts with an
  // octet string where the message ID belongs. MySQL's fourth header byte is "x" and not sequence
  // 0, which is tested before the length.
  const std::vector<Case> specific = {
      {"smtp, a greeting that never ends", Opening::kSmtp, {Send("220 "), Endless("x")}, "smtp" + line_too_long},
      {"smtp, a multi-line greeting without end", Opening::kSmtp, {Endless("220-more\r\n")}, "smtp" + too_much},
      {"smtp, an EHLO answer without end", Opening::kSmtp,
       {Send("220 mx\r\n"), Await("EHLO localhost\r\n"), Endless("250-X-EXTENSION\r\n")}, "smtp" + too_much},
      {"imap, a greeting that never ends", Opening::kImap, {Send("* OK "), Endless("x")}, "imap" + line_too_long},
      {"imap, capabilities without end", Opening::kImap,
       {Send("* OK ready\r\n"), Await("a0 CAPABILITY\r\n"), Endless("* CAPABILITY IMAP4rev1\r\n")}, "imap" + too_much},
      {"pop3, a greeting that never ends", Opening::kPop3, {Send("+OK "), Endless("x")}, "pop3" + line_too_long},
      {"pop3, capabilities without end", Opening::kPop3,
       {Send("+OK ready\r\n"), Await("CAPA\r\n"), Send("+OK\r\n"), Endless("X-CAPABILITY\r\n")}, "pop3" + too_much},
      {"ftp, a greeting that never ends", Opening::kFtp, {Endless("x")}, "ftp" + line_too_long},
      {"ftp, a multi-line greeting without end", Opening::kFtp, {Send("220-welcome\r\n"), Endless("220-x\r\n")},
       "ftp" + too_much},
      {"ldap, a message of endless bytes", Opening::kLdap, {Await(kLdapRequest), Send("\x30\x84\x00\x00\x3f\xff"s), Endless("\x04")},
       "ldap: the server's reply breaks the protocol: not an LDAP message"},
      {"postgres, endless bytes", Opening::kPostgres, {Await(kSslRequest), Endless("E")},
       "postgres: the server's message is larger than 16 KiB"},
      {"mysql, endless bytes", Opening::kMysql, {Endless("x")},
       "mysql: the server's reply breaks the protocol: not a handshake packet"},
      {"xmpp, a tag that never ends", Opening::kXmpp,
       {Await(kXmppHeader), Send(kXmppServerHeader), Send("<stream:features"), Endless(" a='b'")},
       "xmpp: the server's XML tag is larger than 4 KiB"},
      {"xmpp, text that never ends", Opening::kXmpp, {Await(kXmppHeader), Endless("text ")},
       "xmpp: the server's XML tag is larger than 4 KiB"},
      {"xmpp, features without end", Opening::kXmpp,
       {Await(kXmppHeader), Send(kXmppServerHeader), Send("<stream:features>"), Endless("<feature/>")}, "xmpp" + too_much},
  };
  cases.insert(cases.end(), specific.begin(), specific.end());
  return cases;
}

// The parameter is the protocol, so each one runs and is reported as a test of its own.
class OpeningHostilePeers : public ::testing::TestWithParam<Opening> {};

// Builds the full list and runs the cases of its own protocol. Each needs both the right error and
// a timely end.
TEST_P(OpeningHostilePeers, EachEndsInItsErrorInTime) {
  for (const Case& c : Cases()) {
    if (c.opening != GetParam()) continue;
    const OpeningRun run = RunOpening(c.opening, c.script, c.deadline);
    EXPECT_EQ(Outcome(run), c.want) << c.name;
    // Checked apart from the outcome, since a client could report the right error and still return
    // late. The allowance leaves room for a slow machine.
    EXPECT_LT(run.took, c.deadline + Allowance(500ms)) << c.name;
  }
}

// kNone is left out because it speaks nothing. A new protocol needs a value here as well as an
// entry in Protocols.
INSTANTIATE_TEST_SUITE_P(EveryProtocol, OpeningHostilePeers,
                         ::testing::Values(Opening::kSmtp, Opening::kImap, Opening::kPop3, Opening::kFtp,
                                           Opening::kLdap, Opening::kPostgres, Opening::kMysql, Opening::kXmpp),
                         [](const ::testing::TestParamInfo<Opening>& info) {
                           // Names each instance by its scheme, as in "smtp". GoogleTest wants
                           // such names unique and made of letters, digits and underscores, which
                           // the schemes satisfy.
                           for (const Protocol& p : Protocols()) {
                             if (p.opening == info.param) return p.scheme;
                           }
                           return std::string("unknown");
                         });

}  // namespace
}  // namespace platform
