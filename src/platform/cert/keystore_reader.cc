#include "platform/cert/keystore_reader.h"

#include "platform/cert/java_keystore.h"
#include "platform/cert/pkcs12.h"

namespace platform {
namespace {

constexpr std::string_view kNotAKeystore = "keystore: not a keystore (neither PKCS#12, JKS nor JCEKS)";

// A PKCS#12 file is a DER SEQUENCE whose first element is the version, INTEGER 3. A certificate,
// a key or a PEM text is not, and is named as no key store at all rather than a damaged one.
bool LooksLikePkcs12(std::string_view content) {
  if (content.size() < 2 || content[0] != 0x30) return false;
  const uint8_t length = static_cast<uint8_t>(content[1]);
  const size_t header = 2 + (length & 0x80 ? length & 0x7F : 0);
  const std::string_view version("\x02\x01\x03", 3);
  // A file cut inside its first bytes cannot show the version: it is taken as PKCS#12, truncated.
  if (content.size() < header + version.size()) return true;
  return content.substr(header, version.size()) == version;
}

}  // namespace

Result<std::vector<KeystoreEntry>> ReadKeystore(std::string_view content, const std::optional<std::string>& password) {
  if (JavaKeystoreFormatOf(content)) return ReadJavaKeystore(content, password);
  if (LooksLikePkcs12(content)) return ReadPkcs12(content, password);
  return Fail(std::string(kNotAKeystore));
}

}  // namespace platform
