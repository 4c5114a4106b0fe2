// A strict parser for one DER-encoded certificate revocation list (RFC 5280 5), giving what an
// expiry report needs. The signature is not verified.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/instant.h"

namespace platform {

struct CrlInfo {
  // The issuer's last common name, else its last organisation, else the whole issuer name on one
  // line (x509_name.h); the issuer's text, to be escaped on output.
  std::string issuer;
  Instant next_update;  // in UTC; the zero instant when the list names no next update
};

// Parses exactly one DER certificate revocation list. Every error text starts with "crl: ":
//   crl: not a certificate revocation list   (OpenSSL's decoder refuses it: text, a certificate)
//   crl: malformed CRL                       (an encoding that is not DER)
//   crl: malformed thisUpdate, crl: malformed nextUpdate, crl: malformed issuer name
//   crl: trailing data                       (bytes after the list)
Result<CrlInfo> ParseCrl(std::string_view der);

}  // namespace platform
