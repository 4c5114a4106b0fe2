#include "platform/cert/java_keystore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/system/file.h"
#include "testing/java_keystore_bytes.h"
#include "testing/keystore_fixtures.h"

namespace platform {
namespace {

namespace jks = testing_support::jks;
using testing_support::Keystores;
using namespace std::string_literals;

const std::string kCert = "\x30\x03\x02\x01\x01";  // bytes the reader hands on as they stand

TEST(JavaKeystore, ReadsEveryEntryWithItsAliasAndChain) {
  const std::string body = jks::Header(3) + jks::KeyEntry("server", {kCert + "leaf", kCert + "ca"}) +
                           jks::TrustedEntry("ca", kCert + "ca") +
                           // Modified UTF-8: U+0000 as C0 80, U+1F600 as its two surrogates.
                           jks::TrustedEntry("a\xC0\x80\xED\xA0\xBD\xED\xB8\x80", kCert);
  for (const std::optional<std::string>& password : {std::optional<std::string>(), std::optional<std::string>("s3cret")}) {
    auto entries = ReadJavaKeystore(jks::Sealed(body), password);
    ASSERT_TRUE(entries) << entries.error().message;
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].alias, "server");
    EXPECT_EQ((*entries)[0].certificates, (std::vector<std::string>{kCert + "leaf", kCert + "ca"}));
    EXPECT_EQ((*entries)[1].alias, "ca");
    EXPECT_EQ((*entries)[2].alias, std::string("a\0\xF0\x9F\x98\x80", 6));
  }
  // Version 1 has no certificate type before each certificate.
  const std::string v1 = jks::Header(1, jks::kJksMagic, 1) + jks::U32(2) + jks::Utf("old") + jks::BigEndian(0, 8) +
                         jks::U32(static_cast<uint32_t>(kCert.size())) + kCert;
  auto old = ReadJavaKeystore(jks::Sealed(v1), "s3cret");
  ASSERT_TRUE(old) << old.error().message;
  EXPECT_EQ(old->at(0).certificates, std::vector<std::string>{kCert});
}

TEST(JavaKeystore, ChecksTheDigestOnlyWithAPassword) {
  const std::string store = jks::Sealed(jks::Header(1) + jks::TrustedEntry("ca", kCert), "right");
  EXPECT_TRUE(ReadJavaKeystore(store, std::nullopt));
  EXPECT_TRUE(ReadJavaKeystore(store, "right"));
  const std::string wrong = "keystore: wrong password or damaged file (integrity check failed)";
  EXPECT_EQ(ReadJavaKeystore(store, "Right").error().message, wrong);
  EXPECT_EQ(ReadJavaKeystore(store, "").error().message, wrong);
  std::string flipped = store;
  flipped[flipped.size() - 21] ^= 1;  // the certificate's last byte
  EXPECT_EQ(ReadJavaKeystore(flipped, "right").error().message, wrong);
}

TEST(JavaKeystore, RefusesCountsAndLengthsPastTheEnd) {
  const std::string entry = jks::TrustedEntry("ca", kCert);
  const std::string jceks_secret = jks::U32(3) + jks::Utf("k") + jks::BigEndian(0, 8);
  struct Case {
    const char* name;
    std::string content;
    std::string error;
  } cases[] = {
      {"header cut", jks::U32(jks::kJksMagic) + jks::U32(2), "keystore: truncated JKS file (header)"},
      {"more entries than stored", jks::Header(2) + entry, "keystore: truncated JKS file (entry 2: type)"},
      {"a huge count", jks::Sealed(jks::Header(0xFFFFFFFF) + entry),
       "keystore: malformed JKS file (4294967295 entries, more than 100000)"},
      {"a certificate longer than the rest",
       jks::Header(1) + jks::U32(2) + jks::Utf("ca") + jks::BigEndian(0, 8) + jks::Utf("X.509") + jks::U32(0x7FFFFFFF) + kCert,
       "keystore: truncated JKS file (entry 1 \"ca\": certificate)"},
      {"an alias longer than the rest", jks::Header(1) + jks::U32(2) + jks::U16(0xFFFF) + "ca",
       "keystore: truncated JKS file (entry 1: alias)"},
      {"a huge chain", jks::Sealed(jks::Header(1) + jks::U32(1) + jks::Utf("k") + jks::BigEndian(0, 8) + jks::U32(1) + "k" + jks::U32(0xFFFFFFFF)),
       "keystore: malformed JKS file (entry 1 \"k\": a chain of 4294967295 certificates, more than 100)"},
      {"a chain cut short", jks::Header(1) + jks::KeyEntry("k", {kCert, kCert}).substr(0, 43),
       "keystore: truncated JKS file (entry 1 \"k\": certificate 2 of 2 type)"},
      {"no digest", jks::Header(1) + entry + "0123456789", "keystore: truncated JKS file (digest)"},
      {"bytes after the digest", jks::Sealed(jks::Header(1) + entry) + "x",
       "keystore: malformed JKS file (1 bytes after the digest)"},
      {"an unknown entry type", jks::Sealed(jks::Header(1) + jks::U32(9) + jks::Utf("x") + jks::BigEndian(0, 8)),
       "keystore: malformed JKS file (entry 1 \"x\": unknown entry type 9)"},
      {"a secret key in JKS", jks::Sealed(jks::Header(1) + jceks_secret),
       "keystore: malformed JKS file (entry 1 \"k\": unknown entry type 3)"},
      {"a secret key that is no object", jks::Sealed(jks::Header(1, jks::kJceksMagic) + jceks_secret + "\xAC\xED\x00\x05\x42"s),
       "keystore: malformed JCEKS file (entry 1 \"k\": secret key: unexpected type code 0x42)"},
      {"a secret key cut short", jks::Header(1, jks::kJceksMagic) + jceks_secret + "\xAC\xED\x00\x05\x73\x72\x00\x09"s,
       "keystore: truncated JCEKS file (entry 1 \"k\": secret key)"},
      {"an unknown version", jks::Sealed(jks::Header(0, jks::kJksMagic, 3)), "keystore: malformed JKS file (version 3 unknown)"},
      {"a certificate of another type",
       jks::Sealed(jks::Header(1) + jks::U32(2) + jks::Utf("ca") + jks::BigEndian(0, 8) + jks::Utf("PGP") + jks::U32(1) + "x"),
       "keystore: malformed JKS file (entry 1 \"ca\": certificate of type \"PGP\", not X.509)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto entries = ReadJavaKeystore(c.content, "s3cret");
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().message, c.error);
  }
}

// keytool's own stores, cut after every byte: never read, always named as truncated, and never a
// certificate made of what is left.
TEST(JavaKeystore, EveryCutOfARealStoreIsTruncated) {
  if (access(testing_support::kKeytoolProgram, X_OK) != 0) GTEST_SKIP() << "keytool is not installed";
  ASSERT_EQ(Keystores().error, "");
  for (const auto& [file, format] : {std::pair{"store.jks", "JKS"}, std::pair{"store.jceks", "JCEKS"}}) {
    const std::string store = ReadFile(Keystores().Path(file)).value();
    auto whole = ReadJavaKeystore(store, testing_support::kKeystorePassword);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->size(), std::string_view(format) == "JKS" ? 2u : 3u);
    for (size_t size = 4; size < store.size(); ++size) {
      auto cut = ReadJavaKeystore(std::string_view(store).substr(0, size), std::nullopt);
      ASSERT_FALSE(cut) << file << " cut at " << size;
      ASSERT_TRUE(cut.error().message.starts_with("keystore: truncated " + std::string(format) + " file"))
          << file << " cut at " << size << ": " << cut.error().message;
    }
  }
}

}  // namespace
}  // namespace platform
