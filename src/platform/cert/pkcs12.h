// PKCS#12 files (RFC 7292: .p12, .pfx), read through OpenSSL: the integrity check, the
// certificates of every bag, decrypted where they sit in an encrypted one, grouped into entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/cert/keystore_entry.h"

namespace platform {

// Every entry of a PKCS#12 file (see certificate_chains.h): keys are never decrypted, and bags
// other than certificates are passed over. The integrity check (MAC) is made when the file has
// one; without a password, or with an empty one, the empty password is tried both ways the
// format knows (as keytool and openssl do). Encrypted certificates are decrypted with the
// password that passed the check, through the legacy library context (legacy_library_context.h).
// The key derivations the file asks for may take at most 2,000,000 iterations in all, so that a
// hostile file cannot hold the run. Errors:
//   keystore: wrong password or damaged file (integrity check failed)
//   keystore: wrong password or damaged file (encrypted certificates do not decrypt)
//   keystore: truncated PKCS#12 file
//   keystore: malformed PKCS#12 file (...)
//   keystore: unsupported PKCS#12 file (...)
Result<std::vector<KeystoreEntry>> ReadPkcs12(std::string_view content, const std::optional<std::string>& password);

}  // namespace platform
