// The keyed digest that ends a JKS or JCEKS store: SHA-1 over the password as UTF-16 big-endian,
// the text "Mighty Aphrodite" and every byte of the store before the digest.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform {

inline constexpr size_t kJavaKeystoreDigestSize = 20;

// The 20 bytes of the digest for a store body (everything before the digest) and a password
// given as UTF-8. Fails only when OpenSSL cannot compute SHA-1.
Result<std::string> JavaKeystoreDigest(std::string_view password, std::string_view body);

}  // namespace platform
