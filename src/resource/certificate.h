// The certificate check: when does the X.509 certificate at a location expire?
#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "resource/check_result.h"

namespace resource {

// Reads the location (a local path, an http/https URL or a git+ssh location) and decodes one
// PEM or DER certificate: its subject common name and not-after instant.
CheckResult CheckCertificate(const platform::Context& ctx, std::string_view location);

}  // namespace resource
