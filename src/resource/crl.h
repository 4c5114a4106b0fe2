// The certificate revocation list check: when is the next list at a location due?
#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "resource/check_result.h"

namespace resource {

// Reads the location as a certificate line reads it (a local path, an http/https URL or a git+ssh
// location) and decodes one revocation list: the first complete "X509 CRL" PEM block, else the
// content as DER. The name is the issuer's (crl.h of platform/cert), the expiry the list's
// nextUpdate; a list without one is valid with unknown expiry, and a stale list (its nextUpdate
// passed) a success dated in the past. The line takes no options. Read errors come unchanged,
// the others begin with "crl: ".
CheckResult CheckCrl(const platform::Context& ctx, std::string_view argument);

}  // namespace resource
