// The JKS and JCEKS reader and the walk over serialized Java objects (JCEKS secret keys). The
// first input byte picks the mode:
// - even: the rest is a store. Beyond not crashing: the same answer twice; errors begin
//   "keystore: " and are one printable line; a store that reads gives at most as many
//   certificate bytes as it holds, fails without its last byte and with one byte more, and,
//   sealed again with a password's digest, reads the same with that password and fails with any
//   other as a wrong password;
// - odd: the rest follows a serialization stream header. A measured object measures the same
//   without the bytes after it, and without its own last byte is cut short.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/cert/java_keystore.h"
#include "platform/cert/java_keystore_digest.h"
#include "platform/cert/java_serialization.h"

namespace {

using Entries = platform::Result<std::vector<platform::KeystoreEntry>>;

bool Same(const Entries& a, const Entries& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error().message == b.error().message;
  if (a->size() != b->size()) return false;
  for (size_t i = 0; i < a->size(); ++i) {
    if ((*a)[i].alias != (*b)[i].alias || (*a)[i].certificates != (*b)[i].certificates) return false;
  }
  return true;
}

void CheckStore(std::string_view store) {
  const Entries first = platform::ReadJavaKeystore(store, std::nullopt);
  fuzz::Check(Same(first, platform::ReadJavaKeystore(store, std::nullopt)), "reading is deterministic");
  if (!first) {
    const std::string& message = first.error().message;
    fuzz::Check(message.starts_with("keystore: "), "errors begin with keystore: ", message);
    fuzz::Check(fuzz::IsPrintableText(message), "errors are one printable line", message);
    return;
  }
  fuzz::Check(first->size() <= platform::kMaxKeystoreEntries, "at most the bound of entries");
  size_t bytes = 0;
  for (const platform::KeystoreEntry& entry : *first) {
    fuzz::Check(entry.certificates.size() <= platform::kMaxChainLength, "at most the bound of a chain");
    for (const std::string& certificate : entry.certificates) bytes += certificate.size();
  }
  // The header (12 bytes) and the digest (20) hold no certificate.
  fuzz::Check(bytes + 12 + platform::kJavaKeystoreDigestSize <= store.size(), "no certificate from past the end");
  fuzz::Check(!platform::ReadJavaKeystore(store.substr(0, store.size() - 1), std::nullopt), "the last byte is needed");
  fuzz::Check(!platform::ReadJavaKeystore(std::string(store) + '\0', std::nullopt), "one more byte is refused");

  const std::string body(store.substr(0, store.size() - platform::kJavaKeystoreDigestSize));
  const std::string sealed = body + platform::JavaKeystoreDigest("pw\xC3\xA9", body).value();
  fuzz::Check(Same(first, platform::ReadJavaKeystore(sealed, "pw\xC3\xA9")), "the password that sealed it reads it");
  const Entries wrong = platform::ReadJavaKeystore(sealed, "pw");
  fuzz::Check(!wrong && wrong.error().message == "keystore: wrong password or damaged file (integrity check failed)",
              "another password fails the integrity check");
}

void CheckSerialized(std::string_view rest) {
  const std::string stream = std::string("\xAC\xED\x00\x05", 4) + std::string(rest);
  const auto size = platform::SerializedObjectSize(stream);
  const auto again = platform::SerializedObjectSize(stream);
  fuzz::Check(size.has_value() == again.has_value() && (size ? *size == *again : size.error().reason == again.error().reason),
              "measuring is deterministic");
  if (!size) return;
  fuzz::Check(*size <= stream.size(), "an object lies within the data");
  const auto alone = platform::SerializedObjectSize(std::string_view(stream).substr(0, *size));
  fuzz::Check(alone && *alone == *size, "the bytes after an object play no part");
  const auto cut = platform::SerializedObjectSize(std::string_view(stream).substr(0, *size - 1));
  fuzz::Check(!cut && cut.error().truncated, "an object without its last byte is cut short");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) {
    CheckStore(rest);
  } else {
    CheckSerialized(rest);
  }
  return 0;
}
