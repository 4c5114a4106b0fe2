/*
 * Runs CheckKeystore over real stores made by openssl and keytool, and over hand-built JKS bytes
 * for cases those tools do not write. The fixture supplies the stores, password files and
 * environment variables; each test then compares the whole name, date or error text. All the tests
 * are skipped on a machine without keytool.
 */
#include "resource/keystore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/cert/x509.h"
#include "testing/java_keystore_bytes.h"
#include "testing/keystore_fixtures.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace resource {
namespace {

using testing_support::Keystores;
using testing_support::KeystoreFixtures;
using testing_support::TestCert;

constexpr char kWrongPassword[] = "keystore: wrong password or damaged file (integrity check failed)";

// Takes the expected date from the fixture certificate itself, so the tables need no fixed dates.
// The certificate must parse, as the result is used directly.
platform::Instant NotAfter(const TestCert& cert) { return platform::ParseCertificate(cert.der)->not_after; }

class KeystoreCheck : public ::testing::Test {
 protected:
  // The members below are initialised before SetUp runs, so the stores have already been requested
  // at this point. A skip or a fatal failure here keeps the test body from running.
  void SetUp() override {
    if (access(testing_support::kKeytoolProgram, X_OK) != 0) {
      GTEST_SKIP() << "keytool is not installed (openjdk-17-jdk-headless)";
    }
    ASSERT_EQ(Keystores().error, "");
  }

  const KeystoreFixtures& f = Keystores();
  testing_support::TempDir dir;
  // The line feed is deliberate: the store must still open, so the line end may not count as part
  // of the password. dir has to be declared before the members that write into it.
  const std::string password_file = dir.Write("pw", std::string(testing_support::kKeystorePassword) + "\n");
  const std::string empty_file = dir.Write("empty.pw", "");
  // The same wrong password is used in the file and in the variable, so one search can show that
  // it does not leak into a message.
  const std::string wrong_file = dir.Write("wrong.pw", "hunter2");
  testing_support::ScopedEnv env{"LW_KEYSTORE_PW", testing_support::kKeystorePassword};
  testing_support::ScopedEnv wrong_env{"LW_KEYSTORE_WRONG", "hunter2"};
};

TEST_F(KeystoreCheck, ReportsTheCertificateThatExpiresFirstInEveryFormat) {
  const std::string pw = " password-file=" + password_file;
  const std::string intermediate = "Keystore Intermediate";
  struct Case {
    std::string argument;
    std::string name;
    const TestCert& expires;
  };
  // The JKS and JCEKS stores open without a password as well as with one, while java.p12 is listed
  // only with its password. In the alias rows the name shows the alias as the store holds it and
  // not as the option spells it: alias=EARLY still gives "early: Early Trust".
  const Case cases[] = {
      // PKCS#12 by openssl: the key entry's chain, whose intermediate expires first.
      {f.Path("current.p12") + pw, "Server Key: " + intermediate, f.intermediate},
      {f.Path("legacy.p12") + pw, "Server Key: " + intermediate, f.intermediate},
      {f.Path("nomac.p12") + pw, "Server Key: " + intermediate, f.intermediate},
      {f.Path("current.p12") + " password-env=LW_KEYSTORE_PW", "Server Key: " + intermediate, f.intermediate},
      // The empty password, tried when none is given; no friendly name: the common name alone.
      {f.Path("empty.p12"), intermediate, f.intermediate},
      {f.Path("empty.p12") + " password-file=" + empty_file, intermediate, f.intermediate},
      // keytool's stores: the trusted certificate "early" expires before the key entry's chain.
      {f.Path("store.jks"), "early: Early Trust", f.early},
      {f.Path("store.jks") + pw, "early: Early Trust", f.early},
      {f.Path("store.jceks"), "early: Early Trust", f.early},
      {f.Path("store.jceks") + pw, "early: Early Trust", f.early},
      {f.Path("java.p12") + pw, "early: Early Trust", f.early},
      // alias= narrows to one entry, matched without case; %20 stands for a blank.
      {f.Path("store.jks") + " alias=Server%20Key", "server key: " + intermediate, f.intermediate},
      {f.Path("store.jceks") + pw + " alias=EARLY", "early: Early Trust", f.early},
      {f.Path("java.p12") + pw + " alias=SERVER%20KEY", "server key: " + intermediate, f.intermediate},
      {f.Path("current.p12") + pw + " alias=server%20key", "Server Key: " + intermediate, f.intermediate},
  };
  // The argument is put in the trace because one loop serves all rows, and a failure would
  // otherwise not tell which row it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const CheckResult r = CheckKeystore(platform::Context::Background(), c.argument);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.expires, NotAfter(c.expires));
  }
}

TEST_F(KeystoreCheck, FailsEachLineWithItsReasonAndNeverThePassword) {
  const std::string pw = " password-file=" + password_file;
  const std::string wrong = " password-file=" + wrong_file;
  // The tail of the unknown option error. The message names the option but not its value, which
  // matters for password=hunter2.
  const std::string options = " (options: alias=, password-file=, password-env=)";
  // A PKCS#12 store given no password is tried with the empty one and so fails its integrity
  // check, which is why current.p12 and java.p12 appear here without any option. The rows further
  // down show the order of the steps: a password file that cannot be opened is reported although
  // store.jks itself is fine.
  const std::pair<std::string, std::string> cases[] = {
      {f.Path("current.p12"), kWrongPassword},
      {f.Path("current.p12") + wrong, kWrongPassword},
      {f.Path("legacy.p12") + " password-env=LW_KEYSTORE_WRONG", kWrongPassword},
      {f.Path("java.p12"), kWrongPassword},
      {f.Path("store.jks") + wrong, kWrongPassword},
      {f.Path("store.jceks") + " password-env=LW_KEYSTORE_WRONG", kWrongPassword},
      // Without an integrity check, a wrong password shows when the certificates do not decrypt.
      {f.Path("nomac.p12") + wrong, "keystore: wrong password or damaged file (encrypted certificates do not decrypt)"},
      {f.Path("store.jks") + " alias=nobody", "keystore: alias \"nobody\" not found"},
      {f.Path("current.p12") + pw + " alias=early", "keystore: alias \"early\" not found"},
      {f.Path("store.jceks") + " alias=Secret", "keystore: alias \"Secret\" holds no certificate"},
      {f.Path("store.jks") + " alias=%zz", "keystore: option \"alias\": invalid URL escape \"%zz\""},
      {f.Path("leaf.pem"), "keystore: not a keystore (neither PKCS#12, JKS nor JCEKS)"},
      {f.Path("chain.pem"), "keystore: not a keystore (neither PKCS#12, JKS nor JCEKS)"},
      // The location is read as a certificate line reads it, errors unchanged.
      {f.Path("none.p12"), "open " + f.Path("none.p12") + ": no such file or directory"},
      {"file:///etc/ks.p12", "unsupported scheme \"file\": file:///etc/ks.p12"},
      {f.Path("store.jks") + " password-file=" + dir.path() + "/none.pw",
       "keystore: password-file: open " + dir.path() + "/none.pw: no such file or directory"},
      {f.Path("store.jks") + " password-env=LW_KEYSTORE_UNSET", "keystore: password-env: \"LW_KEYSTORE_UNSET\" is not set"},
      {f.Path("store.jks") + pw + " password-env=LW_KEYSTORE_PW", "keystore: give password-file= or password-env=, not both"},
      {f.Path("store.jks") + " password=hunter2", "keystore: unknown option \"password\"" + options},
  };
  for (const auto& [argument, message] : cases) {
    SCOPED_TRACE(argument);
    const CheckResult r = CheckKeystore(platform::Context::Background(), argument);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, message);
    // Both the right and the wrong password are looked for in every message, since rows use one,
    // the other or neither.
    EXPECT_EQ(r.error->message.find(testing_support::kKeystorePassword), std::string::npos);
    EXPECT_EQ(r.error->message.find("hunter2"), std::string::npos);
  }
}

// Entries the tools never write: a certificate that does not parse fails the line, naming its
// entry, even when another certificate would be reported; a store without certificates fails.
TEST_F(KeystoreCheck, RefusesStoresWhoseCertificatesCannotBeReported) {
  namespace jks = testing_support::jks;
  // The number given to Header matches the entries that follow. In the first row the good
  // certificate comes first and would be a valid result, yet the second one fails the store. The
  // single "x" after a complete certificate is enough for the trailing data error. An empty store
  // and a key entry with an empty chain end in the same message, because no alias was asked for.
  const std::pair<std::string, std::string> cases[] = {
      {jks::Sealed(jks::Header(2) + jks::TrustedEntry("good", f.early.der) + jks::TrustedEntry("bad", "not DER")),
       "keystore: entry \"bad\": x509: malformed certificate"},
      {jks::Sealed(jks::Header(1) + jks::TrustedEntry("trailing", f.early.der + "x")),
       "keystore: entry \"trailing\": x509: trailing data"},
      {jks::Sealed(jks::Header(0)), "keystore: holds no certificate"},
      {jks::Sealed(jks::Header(1) + jks::KeyEntry("bare key", {})), "keystore: holds no certificate"},
  };
  for (const auto& [content, message] : cases) {
    // The message serves as the trace here because the content is binary.
    SCOPED_TRACE(message);
    // Write returns the path, which makes up the whole argument: no password and no alias, so
    // every entry is looked at.
    const CheckResult r = CheckKeystore(platform::Context::Background(), dir.Write("hostile.jks", content));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, message);
  }
}

}  // namespace
}  // namespace resource
