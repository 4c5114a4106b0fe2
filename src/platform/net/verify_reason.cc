#include "platform/net/verify_reason.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <ctime>

#include "platform/base/rfc3339.h"

namespace platform {
namespace {

std::optional<Instant> InstantOf(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
  return FromCivil({static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec},
                   0, 0);
}

// The time the verification compares validity periods with: a time set for it, else now.
Instant VerificationTime(X509_STORE_CTX* ctx) {
  const X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
  const time_t seconds = param != nullptr && (X509_VERIFY_PARAM_get_flags(param) & X509_V_FLAG_USE_CHECK_TIME) != 0
                             ? X509_VERIFY_PARAM_get_time(param)
                             : std::time(nullptr);
  return Instant{static_cast<int64_t>(seconds), 0, 0};
}

}  // namespace

std::optional<ValidityFailure> ValidityFailureOf(X509_STORE_CTX* ctx) {
  const int error = X509_STORE_CTX_get_error(ctx);
  if (error != X509_V_ERR_CERT_HAS_EXPIRED && error != X509_V_ERR_CERT_NOT_YET_VALID) return std::nullopt;
  const X509* cert = X509_STORE_CTX_get_current_cert(ctx);
  if (cert == nullptr) return std::nullopt;
  const std::optional<Instant> bound =
      InstantOf(error == X509_V_ERR_CERT_HAS_EXPIRED ? X509_get0_notAfter(cert) : X509_get0_notBefore(cert));
  if (!bound) return std::nullopt;
  return ValidityFailure{error, VerificationTime(ctx), *bound};
}

Error VerifyError(long verify, std::string_view host, const std::optional<ValidityFailure>& validity) {
  constexpr std::string_view kLead = "tls: failed to verify certificate: x509: ";
  const auto error = [&](std::string_view reason, ErrorKind kind) {
    return Error{std::string(kLead) + std::string(reason), kind};
  };
  switch (verify) {
    // The chain verified and libcurl's own host name check failed (it reports that as an
    // unspecified error), or OpenSSL's check did.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return error("certificate is not valid for " + std::string(host), ErrorKind::kWrongName);
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: {
      const bool expired = verify == X509_V_ERR_CERT_HAS_EXPIRED;
      Error out = error("certificate has expired or is not yet valid",
                        expired ? ErrorKind::kExpired : ErrorKind::kNotYetValid);
      if (validity && validity->verify_error == verify) {
        out.message.append(": current time ")
            .append(FormatRfc3339Utc(validity->now))
            .append(expired ? " is after " : " is before ")
            .append(FormatRfc3339Utc(validity->bound));
        if (expired && validity->bound < validity->now) out.expired_at = validity->bound;
      }
      return out;
    }
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return error("certificate signed by unknown authority", ErrorKind::kUntrusted);
    default:
      return error(X509_verify_cert_error_string(verify), ErrorKind::kUntrusted);
  }
}

}  // namespace platform
