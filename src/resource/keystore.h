// The key store check: when does the first certificate of a PKCS#12, JKS or JCEKS store expire?
#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "resource/check_result.h"

namespace resource {

// The argument is "<location> [alias=<name>] [password-file=<path> | password-env=<name>]". The
// location is read as a certificate line reads its own (read.h), with the same limits and errors.
// The result is the certificate that expires first among every entry's certificates (a key
// entry's chain, a trusted certificate), or among the entries whose alias matches `alias=` without
// regard to case; its name is "<alias>: <subject common name>", or the common name alone for a
// certificate without alias. Errors begin "keystore: " (see platform/cert/keystore_reader.h and
// line_options.h), besides the reader's own:
//   keystore: alias "web" not found
//   keystore: holds no certificate
//   keystore: entry "web": x509: malformed certificate
CheckResult CheckKeystore(const platform::Context& ctx, std::string_view argument);

}  // namespace resource
