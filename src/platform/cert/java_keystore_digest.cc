#include "platform/cert/java_keystore_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/cert/java_text.h"
#include "platform/cert/openssl_ptr.h"

namespace platform {

Result<std::string> JavaKeystoreDigest(std::string_view password, std::string_view body) {
  static constexpr std::string_view kWhitener = "Mighty Aphrodite";
  std::string units = Utf16BigEndian(password);
  std::string digest(kJavaKeystoreDigestSize, '\0');
  const OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free> md(EVP_MD_CTX_new());
  unsigned int size = 0;
  const bool ok = md && EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr) == 1 &&
                  EVP_DigestUpdate(md.get(), units.data(), units.size()) == 1 &&
                  EVP_DigestUpdate(md.get(), kWhitener.data(), kWhitener.size()) == 1 &&
                  EVP_DigestUpdate(md.get(), body.data(), body.size()) == 1 &&
                  EVP_DigestFinal_ex(md.get(), reinterpret_cast<unsigned char*>(digest.data()), &size) == 1;
  OPENSSL_cleanse(units.data(), units.size());
  if (!ok || size != kJavaKeystoreDigestSize) return Fail("keystore: SHA-1 digest unavailable");
  return digest;
}

}  // namespace platform
