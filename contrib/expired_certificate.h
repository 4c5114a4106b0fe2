// Failed lines whose cause is a certificate past its validity: the verifier's reason names the
// certificate's end, so the companions can date the failure like a report line.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/instant.h"

namespace contrib {

// The not-after instant of an expired certificate, when `reason` (a line error's reason, as
// logged) is exactly a request that failed on it:
//   Get "<url>": tls: failed to verify certificate: x509: certificate has expired or is not yet
//   valid: current time <RFC 3339> is after <RFC 3339>
// The URL is a quoted text, so nothing inside it ends it; the phrase must end the reason, and the
// current time must be after the not-after time. A certificate not yet valid ("is before"), a
// proxy's certificate ("proxyconnect tcp: ...") and any other text give nothing.
std::optional<platform::Instant> ExpiredCertificateNotAfter(std::string_view reason);

}  // namespace contrib
