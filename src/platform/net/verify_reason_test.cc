#include "platform/net/verify_reason.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(VerifyErrorTest, SaysWhatFailedInWordsAndByKind) {
  const Instant now{1797336000, 0, 0};    // 2026-12-15T12:00:00Z
  const Instant ended{1796083200, 0, 0};  // 2026-12-01T00:00:00Z
  const Instant starts{1798761600, 0, 0};  // 2027-01-01T00:00:00Z
  const std::string lead = "tls: failed to verify certificate: x509: ";
  const std::string validity = "certificate has expired or is not yet valid";
  struct Case {
    long verify;
    std::optional<ValidityFailure> times;
    std::string message;
    ErrorKind kind;
    Instant expired_at;
  } cases[] = {
      {X509_V_ERR_CERT_HAS_EXPIRED, ValidityFailure{X509_V_ERR_CERT_HAS_EXPIRED, now, ended},
       validity + ": current time 2026-12-15T12:00:00Z is after 2026-12-01T00:00:00Z", ErrorKind::kExpired, ended},
      // Without its times the expiry has no date to give.
      {X509_V_ERR_CERT_HAS_EXPIRED, std::nullopt, validity, ErrorKind::kExpired, {}},
      {X509_V_ERR_CERT_HAS_EXPIRED, ValidityFailure{X509_V_ERR_CERT_NOT_YET_VALID, now, starts}, validity,
       ErrorKind::kExpired, {}},
      {X509_V_ERR_CERT_NOT_YET_VALID, ValidityFailure{X509_V_ERR_CERT_NOT_YET_VALID, now, starts},
       validity + ": current time 2026-12-15T12:00:00Z is before 2027-01-01T00:00:00Z", ErrorKind::kNotYetValid, {}},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, std::nullopt, "certificate signed by unknown authority",
       ErrorKind::kUntrusted, {}},
      {X509_V_ERR_HOSTNAME_MISMATCH, std::nullopt, "certificate is not valid for www.example.com", ErrorKind::kWrongName,
       {}},
      {X509_V_ERR_CERT_REVOKED, std::nullopt, "certificate revoked", ErrorKind::kUntrusted, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Error error = VerifyError(c.verify, "www.example.com", c.times);
    EXPECT_EQ(error.message, lead + c.message);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.expired_at, c.expired_at);
  }
}

}  // namespace
}  // namespace platform
