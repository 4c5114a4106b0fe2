// An OpenSSL library context of its own, with the legacy provider beside the default one: PKCS#12
// files from older Java and Windows exports (and `openssl pkcs12 -legacy`) encrypt certificates
// with RC2-40, which OpenSSL 3 keeps there. The program's default context never loads it, so
// nothing else (TLS above all) can pick a legacy algorithm.
#pragma once

#include <openssl/types.h>

namespace platform {

// Made on first use and kept until the process ends; safe to use from any thread. Null only when
// OpenSSL cannot make a context; a missing legacy provider leaves the default algorithms, and the
// legacy ones fail where they are used.
OSSL_LIB_CTX* LegacyLibraryContext();

}  // namespace platform
