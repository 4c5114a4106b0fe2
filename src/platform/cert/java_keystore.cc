#include "platform/cert/java_keystore.h"

#include <openssl/crypto.h>

#include <cstdint>

#include "platform/base/text.h"
#include "platform/cert/byte_reader.h"
#include "platform/cert/java_keystore_digest.h"
#include "platform/cert/java_serialization.h"
#include "platform/cert/java_text.h"

// Written by hand: Debian has no C or C++ library that reads JKS or JCEKS.

namespace platform {
namespace {

constexpr uint32_t kJksMagic = 0xFEEDFEED;
constexpr uint32_t kJceksMagic = 0xCECECECE;

// Entry tags.
constexpr uint32_t kPrivateKey = 1;
constexpr uint32_t kTrustedCertificate = 2;
constexpr uint32_t kSecretKey = 3;  // JCEKS only

// Version 1 stores no certificate type before each certificate; version 2 does.
constexpr uint32_t kFirstVersion = 1;
constexpr uint32_t kLatestVersion = 2;

class StoreReader {
 public:
  StoreReader(std::string_view content, JavaKeystoreFormat format)
      : in_(content), format_(format), name_(format == JavaKeystoreFormat::kJks ? "JKS" : "JCEKS") {}

  Result<std::vector<KeystoreEntry>> Entries(const std::optional<std::string>& password) {
    in_.Skip(4);  // the magic number, already known
    const std::optional<uint32_t> version = in_.U32();
    const std::optional<uint32_t> count = in_.U32();
    if (!version || !count) return Truncated("header");
    if (*version < kFirstVersion || *version > kLatestVersion) {
      return Malformed("version " + std::to_string(*version) + " unknown");
    }
    version_ = *version;
    if (*count > kMaxKeystoreEntries) {
      return Malformed(std::to_string(*count) + " entries, more than " + std::to_string(kMaxKeystoreEntries));
    }
    std::vector<KeystoreEntry> entries;
    for (uint32_t i = 0; i < *count; ++i) {
      where_ = "entry " + std::to_string(i + 1);
      auto entry = Entry();
      if (!entry) return std::unexpected(entry.error());
      entries.push_back(std::move(*entry));
    }
    where_.clear();

    const std::string_view body = in_.consumed();
    const std::optional<std::string_view> digest = in_.Bytes(kJavaKeystoreDigestSize);
    if (!digest) return Truncated("digest");
    if (in_.remaining() > 0) return Malformed(std::to_string(in_.remaining()) + " bytes after the digest");
    if (password) {
      auto expected = JavaKeystoreDigest(*password, body);
      if (!expected) return std::unexpected(expected.error());
      if (CRYPTO_memcmp(expected->data(), digest->data(), kJavaKeystoreDigestSize) != 0) {
        return Fail("keystore: wrong password or damaged file (integrity check failed)");
      }
    }
    return entries;
  }

 private:
  Result<KeystoreEntry> Entry() {
    const std::optional<uint32_t> tag = in_.U32();
    if (!tag) return Truncated("type");
    auto alias = Text("alias");
    if (!alias) return std::unexpected(alias.error());
    KeystoreEntry entry{FromJavaModifiedUtf8(*alias), {}};
    where_ += " " + Quote(*entry.alias);
    if (!in_.Skip(8)) return Truncated("date");

    if (*tag == kPrivateKey) {
      auto key = Block("protected key");
      if (!key) return std::unexpected(key.error());
      const std::optional<uint32_t> chain = in_.U32();
      if (!chain) return Truncated("chain length");
      if (*chain > kMaxChainLength) {
        return Malformed("a chain of " + std::to_string(*chain) + " certificates, more than " +
                         std::to_string(kMaxChainLength));
      }
      for (uint32_t i = 0; i < *chain; ++i) {
        auto certificate = Certificate("certificate " + std::to_string(i + 1) + " of " + std::to_string(*chain));
        if (!certificate) return std::unexpected(certificate.error());
        entry.certificates.emplace_back(*certificate);
      }
    } else if (*tag == kTrustedCertificate) {
      auto certificate = Certificate("certificate");
      if (!certificate) return std::unexpected(certificate.error());
      entry.certificates.emplace_back(*certificate);
    } else if (*tag == kSecretKey && format_ == JavaKeystoreFormat::kJceks) {
      const auto size = SerializedObjectSize(in_.rest());
      if (!size) {
        if (size.error().truncated) return Truncated("secret key");
        return Malformed("secret key: " + size.error().reason);
      }
      in_.Skip(*size);
    } else {
      return Malformed("unknown entry type " + std::to_string(*tag));
    }
    return entry;
  }

  // A certificate: its type (from version 2 on), then its encoding with a 32-bit length.
  Result<std::string_view> Certificate(const std::string& what) {
    if (version_ >= 2) {
      auto type = Text(what + " type");
      if (!type) return std::unexpected(type.error());
      if (*type != "X.509") return Malformed(what + " of type " + Quote(*type) + ", not X.509");
    }
    return Block(what);
  }

  // Bytes with a 32-bit length in front.
  Result<std::string_view> Block(const std::string& what) {
    const std::optional<uint32_t> length = in_.U32();
    if (!length) return Truncated(what);
    const std::optional<std::string_view> bytes = in_.Bytes(*length);
    if (!bytes) return Truncated(what);
    return *bytes;
  }

  // Text with a 16-bit length in front (DataOutput.writeUTF).
  Result<std::string_view> Text(const std::string& what) {
    const std::optional<uint16_t> length = in_.U16();
    if (!length) return Truncated(what);
    const std::optional<std::string_view> bytes = in_.Bytes(*length);
    if (!bytes) return Truncated(what);
    return *bytes;
  }

  std::unexpected<Error> Truncated(const std::string& what) const {
    return Fail("keystore: truncated " + std::string(name_) + " file (" + Place(what) + ")");
  }
  std::unexpected<Error> Malformed(const std::string& what) const {
    return Fail("keystore: malformed " + std::string(name_) + " file (" + Place(what) + ")");
  }
  std::string Place(const std::string& what) const { return where_.empty() ? what : where_ + ": " + what; }

  ByteReader in_;
  JavaKeystoreFormat format_;
  std::string_view name_;
  uint32_t version_ = kLatestVersion;
  std::string where_;  // the entry being read, for errors
};

}  // namespace

std::optional<JavaKeystoreFormat> JavaKeystoreFormatOf(std::string_view content) {
  ByteReader in(content);
  const std::optional<uint32_t> magic = in.U32();
  if (magic == kJksMagic) return JavaKeystoreFormat::kJks;
  if (magic == kJceksMagic) return JavaKeystoreFormat::kJceks;
  return std::nullopt;
}

Result<std::vector<KeystoreEntry>> ReadJavaKeystore(std::string_view content,
                                                   const std::optional<std::string>& password) {
  const std::optional<JavaKeystoreFormat> format = JavaKeystoreFormatOf(content);
  if (!format) return Fail("keystore: not a JKS or JCEKS store");
  return StoreReader(content, *format).Entries(password);
}

}  // namespace platform
