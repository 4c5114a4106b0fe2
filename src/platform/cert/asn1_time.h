// The times of certificates and revocation lists (RFC 5280 4.1.2.5 and 5.1.2.4), as instants.
#pragma once

#include <optional>

#include <openssl/asn1.h>

#include "platform/base/instant.h"

namespace platform {

// The instant, in UTC (offset 0), of a time in one of the two forms RFC 5280 allows: UTCTime
// YYMMDDHHMMSSZ (years 1950 to 2049) or GeneralizedTime YYYYMMDDHHMMSSZ. nullopt for any other
// form, which OpenSSL would take: missing seconds, fractions, offsets, another type.
std::optional<Instant> Rfc5280Time(const ASN1_TIME* time);

}  // namespace platform
