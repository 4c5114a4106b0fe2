/*
 * Plays scripted LDAP servers against the opening and compares the outcome, either a handover to
 * TLS or the full error text. Tlv and Response nest BER elements so that lengths follow from the
 * content, while cases about broken framing spell out their bytes. The first test also checks what
 * the client sent; the second runs a table of responses through the same request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/opening_peer.h"

namespace platform {
namespace {

using namespace testing_support;

// Its 22 characters are the 0x16 that ends the prefix below. The enclosing lengths follow from it:
// 0x18 is 22 + 2, and 0x1d is 3 for the message ID plus 2 + 24.
const std::string kStartTlsOid = "1.3.6.1.4.1.1466.20037";
const std::string kRequest = std::string("\x30\x1d\x02\x01\x01\x77\x18\x80\x16", 9) + kStartTlsOid;

// One BER element, its length in the short form or, as OpenLDAP writes every length, in four
// bytes.
std::string Tlv(unsigned char identifier, const std::string& content, bool four_byte_length = false) {
  std::string out(1, static_cast<char>(identifier));
  if (four_byte_length) {
    out += '\x84';
    // Most significant byte first: 22 bytes of content are written as 84 00 00 00 16.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((content.size() >> shift) & 0xff);
  } else {
    // Holds for content of up to 127 bytes; a larger size would set the top bit and read as the
    // long form.
    out += static_cast<char>(content.size());
  }
  return out + content;
}

// An LDAPMessage holding an ExtendedResponse; `more` follows its three fields, `controls` the
// response.
std::string Response(int id, int code, const std::string& diagnostic, const std::string& more = "",
                     bool four_byte_lengths = false, const std::string& controls = "") {
  // The code becomes a single content byte, so values up to 127 stay non-negative. The empty octet
  // string is the matched DN.
  const std::string fields = Tlv(0x0a, std::string(1, static_cast<char>(code)), four_byte_lengths) +
                             Tlv(0x04, "", four_byte_lengths) + Tlv(0x04, diagnostic, four_byte_lengths) + more;
  // The message ID keeps its short length even with four_byte_lengths, so that case mixes both
  // forms in one message.
  return Tlv(0x30,
             Tlv(0x02, std::string(1, static_cast<char>(id))) + Tlv(0x78, fields, four_byte_lengths) + controls,
             four_byte_lengths);
}

// The optional response name, context tag 10: 0x80 | 0x0a. The client has to accept a response
// with or without it.
const std::string kResponseName = Tlv(0x8a, kStartTlsOid);

TEST(LdapOpening, StartTlsExtendedOperation) {
  const OpeningRun run = RunOpening(
      Opening::kLdap, std::vector{Await(kRequest), Send(Response(1, 0, "", kResponseName))} + TlsHandoff());
  EXPECT_EQ(Outcome(run), "handed over");
  // The ClientHello must follow the request directly, with no further LDAP bytes between them.
  EXPECT_EQ(run.received, kRequest + std::string(kClientHello));
}

TEST(LdapOpening, Responses) {
  struct Case {
    const char* name;
    std::string response;
    // The outcome in full, so a case also pins which check ended the opening.
    std::string want;
  } cases[] = {
      {"four-byte lengths and a control after the response",
       Response(1, 0, "", kResponseName, true, Tlv(0xa0, Tlv(0x30, Tlv(0x04, "1.2.840.113556.1.4.319")))),
       "handed over"},
      {"refused with a diagnostic", Response(1, 2, "unsupported extended operation"),
       "ldap: StartTLS refused: protocolError (2): \"unsupported extended operation\""},
      {"refused without one", Response(1, 52, ""), "ldap: StartTLS refused: unavailable (52)"},
      {"refused with a code of no name", Response(1, 99, "\x07"), "ldap: StartTLS refused: result code 99: \"\\a\""},
      {"notice of disconnection", Response(0, 52, "shutting down", Tlv(0x8a, "1.3.6.1.4.1.1466.20036")),
       "ldap: the server ended the session: unavailable (52): \"shutting down\""},
      {"a response to another request", Response(2, 0, ""),
       "ldap: the server's reply breaks the protocol: a response to another request"},
      {"not BER", "HTTP/1.1 400 Bad Request\r\n\r\n", "ldap: the server's reply breaks the protocol: not an LDAP message"},
      {"indefinite length", std::string("\x30\x80\x02\x01\x01\x00\x00", 7),
       "ldap: the server's reply breaks the protocol: not an LDAP message"},
      {"a bind response", Tlv(0x30, Tlv(0x02, "\x01") + Tlv(0x61, Tlv(0x0a, std::string(1, '\0')) + Tlv(0x04, "") + Tlv(0x04, ""))),
       "ldap: the server's reply breaks the protocol: not an extended response"},
      {"a response without its fields", Tlv(0x30, Tlv(0x02, "\x01") + Tlv(0x78, Tlv(0x0a, std::string(1, '\0')))),
       "ldap: the server's reply breaks the protocol: an extended response without its result"},
      {"a negative message id", Tlv(0x30, Tlv(0x02, "\xff") + Tlv(0x78, "")),
       "ldap: the server's reply breaks the protocol: not an LDAP message"},
      {"a length past the bound", std::string("\x30\x84\x00\x01\x00\x00", 6),
       "ldap: the server's message is larger than 16 KiB"},
      {"a length of nine bytes", std::string("\x30\x89\x00\x00\x00\x00\x00\x00\x00\x00\x05", 11),
       "ldap: the server's reply breaks the protocol: not an LDAP message"},
  };
  for (const Case& c : cases) {
    std::vector<PeerStep> script = {Await(kRequest), Send(c.response)};
    // Only an agreeing server goes on to the TLS steps; in the other cases the client gives up
    // after the response.
    if (c.want == "handed over") script = script + TlsHandoff();
    EXPECT_EQ(Outcome(RunOpening(Opening::kLdap, script)), c.want) << c.name;
  }
}

}  // namespace
}  // namespace platform
