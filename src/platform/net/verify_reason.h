// Why a server's certificate chain failed verification, in the words of the clients' errors
// ("x509: certificate signed by unknown authority"), for every TLS client of the program: the
// HTTP client's connections and the handshakes of endpoint lines.
#pragma once

#include <openssl/x509_vfy.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/instant.h"

namespace platform {

// A certificate found outside its validity period: the time the verification went by and the
// bound the certificate was outside, its not-after when it has expired, its not-before when it
// is not yet valid.
struct ValidityFailure {
  long verify_error;  // X509_V_ERR_CERT_HAS_EXPIRED or X509_V_ERR_CERT_NOT_YET_VALID
  Instant now;
  Instant bound;
};

// The validity failure of the certificate at `ctx`'s current error, for a verify callback; none
// when the error is of another kind.
std::optional<ValidityFailure> ValidityFailureOf(X509_STORE_CTX* ctx);

// "tls: failed to verify certificate: x509: ..." for OpenSSL's verification result `verify` of
// the chain of `host` (a host name or an address). A certificate outside its validity period is
// named by its times when `validity` describes that failure: "x509: certificate has expired or is
// not yet valid: current time 2026-12-15T20:39:29Z is after 2026-12-01T20:39:28Z" ("is before"
// its not-before). The kind says which: untrusted, wrong name, not yet valid, or expired with the
// certificate's not-after when the times are known.
Error VerifyError(long verify, std::string_view host, const std::optional<ValidityFailure>& validity);

}  // namespace platform
