// Java's own key store formats, JKS and JCEKS: entries with their aliases and certificates. The
// certificates are stored in the clear, so they are read without the password; with one, the
// store's keyed digest is checked as well.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/cert/keystore_entry.h"

namespace platform {

enum class JavaKeystoreFormat { kJks, kJceks };

// The format whose magic number begins `content`; nullopt for any other content.
std::optional<JavaKeystoreFormat> JavaKeystoreFormatOf(std::string_view content);

// Every entry of a JKS or JCEKS store, in file order: a private-key entry with its chain (the key
// itself is skipped, never decrypted), a trusted certificate, and for JCEKS a secret key (an
// entry without certificates, whose serialized object is walked over). Every count and length is
// checked against what is left, with at most kMaxKeystoreEntries entries and kMaxChainLength
// certificates in a chain; the store must end with its 20-byte digest and nothing after it.
// With a password, a digest that does not match fails with
// "keystore: wrong password or damaged file (integrity check failed)". Other errors:
//   keystore: truncated JKS file (entry 2 "server": certificate 1 of 3)
//   keystore: malformed JCEKS file (entry 1: unknown entry type 9)
Result<std::vector<KeystoreEntry>> ReadJavaKeystore(std::string_view content,
                                                   const std::optional<std::string>& password);

}  // namespace platform
