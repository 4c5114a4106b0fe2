#include "contrib/expired_certificate.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/rfc3339.h"

namespace contrib {
namespace {

const std::string kVerifier = "tls: failed to verify certificate: x509: ";
const std::string kValidity = "certificate has expired or is not yet valid: current time ";
const std::string kExpired = kVerifier + kValidity + "2026-12-15T20:39:29Z is after 2026-12-01T20:39:28Z";

TEST(ExpiredCertificateTest, OnlyTheVerifiersPhraseEndingARequestGivesTheDate) {
  struct Case {
    std::string reason;
    std::string not_after;  // empty: not an expired certificate
  } cases[] = {
      {"Get \"https://www.example.com/\": " + kExpired, "2026-12-01T20:39:28Z"},
      // A URL may hold anything quoted, the phrase and quotes included.
      {"Get \"https://h/?q=\\\"is after 2099-01-01T00:00:00Z\\\"\": " + kExpired, "2026-12-01T20:39:28Z"},
      {"Get \"https://h/\": " + kVerifier + kValidity + "2026-12-15T20:39:29+01:00 is after 2026-12-15T20:39:28+01:00",
       "2026-12-15T20:39:28+01:00"},
      // Not yet valid is no expiry.
      {"Get \"https://h/\": " + kVerifier + kValidity + "2026-12-15T20:39:29Z is before 2027-01-01T00:00:00Z", ""},
      // The phrase must end the reason, and its times must agree with "after".
      {"Get \"https://h/\": " + kExpired + ": and more", ""},
      {"Get \"https://h/\": " + kExpired + " ", ""},
      {"Get \"https://h/\": " + kVerifier + kValidity + "2026-12-01T20:39:28Z is after 2026-12-15T20:39:29Z", ""},
      {"Get \"https://h/\": " + kVerifier + kValidity + "2026-12-15T20:39:29Z is after 2026-12-15T20:39:29Z", ""},
      {"Get \"https://h/\": " + kVerifier + kValidity + "2026-12-15T20:39:29Z is after 2026-12-01T20:39:28Z is after 2020-01-01T00:00:00Z", ""},
      {"Get \"https://h/\": " + kVerifier + kValidity + "2026-12-15T20:39:29Z is after 2026-13-01T20:39:28Z", ""},
      {"Get \"https://h/\": " + kVerifier + kValidity + "now is after 2026-12-01T20:39:28Z", ""},
      {"Get \"https://h/\": " + kVerifier + "certificate has expired or is not yet valid", ""},
      // The phrase forged inside the quoted URL, the rest of the reason another failure.
      {"Get \"https://h/" + kExpired + "\": dial tcp 127.0.0.1:1: connect: connection refused", ""},
      // A URL that never closes swallows what follows it.
      {"Get \"https://h/\\\": " + kExpired, ""},
      {"Get \"https://h/\\\": " + kExpired + "\"", ""},
      // Forged by a server's own text: a token service's status, a body read as a certificate.
      {"Cloudflare token is not active: Get \"https://h/\": " + kExpired, ""},
      {"json: status: " + kExpired, ""},
      {"Get \"https://h/x.pem\": x509: malformed certificate: Get \"https://h/\": " + kExpired, ""},
      // A proxy's certificate is not the resource's.
      {"Get \"https://h/\": proxyconnect tcp: " + kExpired, ""},
      {"get \"https://h/\": " + kExpired, ""},
      {kExpired, ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const auto found = ExpiredCertificateNotAfter(c.reason);
    if (c.not_after.empty()) {
      EXPECT_FALSE(found.has_value()) << c.reason;
    } else {
      ASSERT_TRUE(found.has_value()) << c.reason;
      EXPECT_EQ(*found, platform::ParseRfc3339(c.not_after).value()) << c.reason;
      EXPECT_EQ(found->offset_seconds, platform::ParseRfc3339(c.not_after)->offset_seconds);
    }
  }
}

}  // namespace
}  // namespace contrib
