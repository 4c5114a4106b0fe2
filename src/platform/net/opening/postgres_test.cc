/*
 * Scripts the server's answer to the SSLRequest and checks the outcome: the handover after "S", or
 * the error text for a refusal, a malformed message or an unknown byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/opening_peer.h"

namespace platform {
namespace {

using namespace testing_support;
using namespace std::string_literals;

// The s suffix keeps all eight bytes; as a plain C string it would end at the first NUL.
const std::string kSslRequest = "\x00\x00\x00\x08\x04\xd2\x16\x2f"s;

// An ErrorResponse: its type, its length with itself, then the fields.
std::string ErrorResponse(const std::string& fields) {
  // The length counts its own four bytes: 14 bytes of fields give 18. Only the low two bytes are
  // filled in below, so it must stay under 65536.
  const size_t length = fields.size() + 4;
  std::string out = "E";
  out += std::string{'\0', '\0', static_cast<char>(length >> 8), static_cast<char>(length & 0xff)};
  out += fields;
  return out;
}

TEST(PostgresOpening, SslRequest) {
  const OpeningRun run = RunOpening(Opening::kPostgres, std::vector{Await(kSslRequest), Send("S")} + TlsHandoff());
  EXPECT_EQ(Outcome(run), "handed over");
  EXPECT_EQ(run.received, kSslRequest + std::string(kClientHello));
}

TEST(PostgresOpening, Answers) {
  struct Case {
    const char* name;
    std::string answer;
    std::string want;
  } cases[] = {
      {"no TLS", "N", "postgres: no TLS on the server: it answered the SSLRequest with \"N\""},
      {"an error", ErrorResponse("SFATAL\0VFATAL\0C0A000\0Munsupported frontend protocol 1234.5679\0\0"s),
       "postgres: SSLRequest refused: \"FATAL: unsupported frontend protocol 1234.5679\""},
      {"an error without its end", ErrorResponse("SFATAL\0Mno end"s),
       "postgres: the server's reply breaks the protocol: an error message without its fields"},
      {"an error of no length", "E\0\0\0\4"s,
       "postgres: the server's reply breaks the protocol: an error message without its fields"},
      {"an error past the bound", "E\0\1\0\0"s, "postgres: the server's message is larger than 16 KiB"},
      {"anything else", "HTTP/1.1 400", "postgres: the server's reply breaks the protocol: \"H\""},
  };
  // A length of 4 leaves no room for fields and is refused. The bytes 0, 1, 0, 0 mean 65536, and
  // the 65532 left for the body exceed 16384, so the error comes without waiting for a body. Of
  // "HTTP/1.1 400" only the "H" is read and quoted.
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome(RunOpening(Opening::kPostgres, {Await(kSslRequest), Send(c.answer)})), c.want) << c.name;
  }
}

}  // namespace
}  // namespace platform
