#include "platform/cert/pkcs12.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <unistd.h>

#include "platform/cert/keystore_reader.h"
#include "platform/cert/legacy_library_context.h"
#include "platform/cert/openssl_ptr.h"
#include "platform/system/file.h"
#include "testing/cert_factory.h"
#include "testing/keystore_fixtures.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using namespace std::string_literals;
using testing_support::Keystores;

class Pkcs12Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testing_support::kKeytoolProgram, X_OK) != 0) GTEST_SKIP() << "keytool is not installed";
    ASSERT_EQ(Keystores().error, "");
  }
  std::string File(const std::string& name) const { return ReadFile(Keystores().Path(name)).value(); }
};

// RC2-40 is read through a library context of its own: the program's default one, which TLS
// uses, still offers no legacy algorithm afterwards.
TEST_F(Pkcs12Test, LegacyAlgorithmsStayInTheirOwnContext) {
  auto entries = ReadPkcs12(File("legacy.p12"), testing_support::kKeystorePassword);
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().alias, "Server Key");
  EXPECT_EQ(entries->front().certificates,
            (std::vector<std::string>{Keystores().leaf.der, Keystores().intermediate.der, Keystores().root.der}));

  const OpenSslPtr<EVP_CIPHER, EVP_CIPHER_free> in_default(EVP_CIPHER_fetch(nullptr, "RC2-40-CBC", nullptr));
  EXPECT_EQ(in_default, nullptr);
  const OpenSslPtr<EVP_CIPHER, EVP_CIPHER_free> in_legacy(EVP_CIPHER_fetch(LegacyLibraryContext(), "RC2-40-CBC", nullptr));
  EXPECT_NE(in_legacy, nullptr);
}

TEST_F(Pkcs12Test, EveryCutOfARealFileIsTruncated) {
  const std::string file = File("current.p12");
  for (size_t size = 2; size < file.size(); ++size) {
    auto cut = ReadKeystore(std::string_view(file).substr(0, size), testing_support::kKeystorePassword);
    ASSERT_FALSE(cut) << size;
    ASSERT_EQ(cut.error().message, "keystore: truncated PKCS#12 file") << size;
  }
  auto longer = ReadKeystore(file + "\0"s, testing_support::kKeystorePassword);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message, "keystore: malformed PKCS#12 file (data after its end)");
}

// A file may ask for any number of key-derivation iterations; past the bound it fails at once,
// before any is spent, whether the integrity check or the certificates' encryption asks.
TEST_F(Pkcs12Test, RefusesToSpendMoreIterationsThanTheBound) {
  const testing_support::TempDir dir;
  dir.Write("leaf.pem", Keystores().leaf.pem);
  dir.Write("leaf.key", Keystores().leaf.key_pem);
  for (const bool mac : {true, false}) {
    SCOPED_TRACE(mac ? "integrity check" : "no integrity check");
    std::vector<std::string> argv{testing_support::kOpensslProgram, "pkcs12", "-export", "-in", "leaf.pem", "-inkey",
                                  "leaf.key", "-iter", "65536", "-passout", "pass:pw", "-out", "out.p12"};
    if (!mac) argv.insert(argv.end(), {"-nomac", "-certpbe", "AES-256-CBC"});
    ASSERT_EQ(testing_support::RunProgram(argv, {.cwd = dir.path()}).exit_status, 0);
    std::string file = ReadFile(dir.path() + "/out.p12").value();
    // The count 65536 is the INTEGER 02 03 01 00 00 wherever it stands; 8388607 takes as many bytes.
    const std::string count = "\x02\x03\x01\x00\x00"s;
    size_t patched = 0;
    for (size_t at = file.find(count); at != std::string::npos; at = file.find(count, at + 1), ++patched) {
      file.replace(at, count.size(), "\x02\x03\x7F\xFF\xFF");
    }
    ASSERT_EQ(patched, mac ? 3u : 2u);
    auto entries = ReadPkcs12(file, "pw");
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().message,
              "keystore: unsupported PKCS#12 file (key derivation asks for more than 2000000 iterations in all)");
  }
}

TEST(KeystoreReader, NamesContentOfNoFormatAsNoKeystore) {
  const testing_support::TestCert cert = testing_support::MakeCert({});
  const std::pair<std::string, std::string> cases[] = {
      {"", "keystore: not a keystore (neither PKCS#12, JKS nor JCEKS)"},
      {cert.der, "keystore: not a keystore (neither PKCS#12, JKS nor JCEKS)"},
      {cert.pem, "keystore: not a keystore (neither PKCS#12, JKS nor JCEKS)"},
      {"\xFE\xED\xFE", "keystore: not a keystore (neither PKCS#12, JKS nor JCEKS)"},
      {"\xFE\xED\xFE\xED", "keystore: truncated JKS file (header)"},
      {"\x30\x82\x10\x00\x02\x01\x03"s, "keystore: truncated PKCS#12 file"},
      {"\x30\x03\x02\x01\x03"s, "keystore: malformed PKCS#12 file (its structure does not decode)"},
  };
  for (const auto& [content, message] : cases) {
    SCOPED_TRACE(message);
    auto entries = ReadKeystore(content, std::nullopt);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().message, message);
  }
}

}  // namespace
}  // namespace platform
