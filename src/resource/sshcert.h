// The OpenSSH certificate check: when does the certificate at a location stop being valid?
#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "resource/check_result.h"

namespace resource {

// Reads the location as a certificate line reads it (a local path, an http/https URL or a git+ssh
// location) and decodes the OpenSSH certificate of a "*-cert.pub" file. The name is
// "<key id> (host certificate)" or "<key id> (user certificate)", the expiry its valid-before;
// one that never ends ("forever") is valid with unknown expiry. The line takes no options. Read
// errors come unchanged, the others begin with "sshcert: ".
CheckResult CheckSshCertificate(const platform::Context& ctx, std::string_view argument);

}  // namespace resource
