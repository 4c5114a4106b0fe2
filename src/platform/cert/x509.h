// A strict parser for one DER-encoded X.509 certificate, giving what an expiry report needs.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/instant.h"

namespace platform {

struct CertificateInfo {
  std::string common_name;  // the last common-name attribute of the subject; empty when none
  Instant not_after;        // in UTC (offset 0)
};

// Parses exactly one DER certificate. Every error text starts with "x509: ", for example
// "x509: malformed certificate" or "x509: trailing data".
Result<CertificateInfo> ParseCertificate(std::string_view der);

// The first DNS name among the subject alternative names of a DER certificate, as written; empty
// when it has none or they do not decode. For naming a certificate whose subject has no common
// name, as current server certificates often have not.
std::string FirstDnsName(std::string_view der);

}  // namespace platform
