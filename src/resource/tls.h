// The `tls` check: the expiry of the certificate a TLS server presents and the client verifies.
#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "resource/check_result.h"

namespace resource {

// Sends one GET to `url` and reports the subject common name and not-after of the first
// certificate of the first verified chain of the connection that carried the final response.
CheckResult CheckTLS(const platform::Context& ctx, std::string_view url);

}  // namespace resource
