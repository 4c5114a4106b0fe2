#include "platform/cert/legacy_library_context.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

namespace platform {

OSSL_LIB_CTX* LegacyLibraryContext() {
  // Never freed, as the HTTP client is not: a file may need it at any point of a run.
  static OSSL_LIB_CTX* const context = [] {
    OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
    if (made == nullptr) return made;
    if (OSSL_PROVIDER_load(made, "default") == nullptr) {
      OSSL_LIB_CTX_free(made);
      return static_cast<OSSL_LIB_CTX*>(nullptr);
    }
    OSSL_PROVIDER_load(made, "legacy");
    return made;
  }();
  return context;
}

}  // namespace platform
