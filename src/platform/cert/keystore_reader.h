// Reading a key store of any of the formats Java and OpenSSL write, told apart by content (not by
// the file name): PKCS#12, JKS or JCEKS.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/cert/keystore_entry.h"

namespace platform {

// The entries of the store in `content` (java_keystore.h, pkcs12.h), checked with `password`
// where the format has a check. Content of none of the formats fails with
// "keystore: not a keystore (neither PKCS#12, JKS nor JCEKS)"; every error begins "keystore: ".
Result<std::vector<KeystoreEntry>> ReadKeystore(std::string_view content, const std::optional<std::string>& password);

}  // namespace platform
