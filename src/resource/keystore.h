// The key store check: when does the first certificate of a PKCS#12, JKS or JCEKS store expire?
#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "resource/check_result.h"

namespace resource {

// The argument is "<location> [alias=<name>] [password-file=<path> | password-env=<name>]". The
// location is read as a certificate line reads its own (read.h), with the same limits and its
// errors unchanged; an alias holding a blank writes it as %20. The result is the certificate that
// expires first among every entry's certificates (a key entry's chain, a trusted certificate), or
// among those of the entries whose alias matches `alias=` without regard to case (Java stores
// aliases lower-cased); on a tie the first in the file. Its name is "<alias>: <subject common
// name>", or the common name alone for a certificate without alias. Besides the errors of the
// options (line_options.h) and of the reader (platform/cert/keystore_reader.h):
//   keystore: alias "web" not found
//   keystore: alias "secret" holds no certificate
//   keystore: holds no certificate
//   keystore: entry "web": x509: malformed certificate  (any certificate that does not parse)
//   keystore: option "alias": invalid URL escape "%zz"
CheckResult CheckKeystore(const platform::Context& ctx, std::string_view argument);

}  // namespace resource
