// keystore lines through the built program: a line that fails is logged and the next one is
// reported; passwords come from a file or the environment and never reach the output.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/system/file.h"
#include "testing/http_test_server.h"
#include "testing/java_keystore_bytes.h"
#include "testing/keystore_fixtures.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"

namespace {

using testing_support::Keystores;
using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;
using testing_support::TempDir;

TEST(KeystoreLines, AFailingLineLeavesTheNextReportedAndNoPasswordShows) {
  if (access(testing_support::kKeytoolProgram, X_OK) != 0) GTEST_SKIP() << "keytool is not installed";
  const auto& f = Keystores();
  ASSERT_EQ(f.error, "");
  TempDir dir;
  dir.Write("pw", std::string(testing_support::kKeystorePassword) + "\n");
  namespace jks = testing_support::jks;
  dir.Write("evil.jks", jks::Sealed(jks::Header(1) + jks::TrustedEntry("evil\x1b[2J\n", f.early.der)));
  dir.Write("list.txt",
            "keystore " + f.Path("current.p12") + " password-env=LW_WRONG\n" +
                "keystore " + f.Path("current.p12") + " password-file=pw\n" +
                "keystore " + f.Path("store.jks") + " password-env=LW_PW alias=Early\n" +
                "keystore evil.jks\n" +
                "keystore " + f.Path("current.p12") + " password=hunter3\n");
  const auto r = RunLapsewatch({"-input", "list.txt"},
                               {.cwd = dir.path(),
                                .env = {"LW_PW=" + std::string(testing_support::kKeystorePassword), "LW_WRONG=hunter2"}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(StripLogTimes(r.err), "ERROR: [line 1] \"keystore " + f.Path("current.p12") +
                                      " password-env=LW_WRONG\": keystore: wrong password or damaged file "
                                      "(integrity check failed)\n"
                                      "ERROR: [line 5] \"keystore " + f.Path("current.p12") +
                                      " password=***\": keystore: unknown option \"password\" (options: alias=, "
                                      "password-file=, password-env=)\n");
  const std::string early = "2029-06-01 ";
  const std::string intermediate = "2031-01-01 Server Key: Keystore Intermediate, expires ";
  EXPECT_NE(r.out.find("list.txt:3   " + early + "early: Early Trust, expires "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("list.txt:4   " + early + "evil\\x1b[2J\\n: Early Trust, expires "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("list.txt:2   " + intermediate), std::string::npos) << r.out;
  EXPECT_LT(r.out.find("list.txt:3"), r.out.find("list.txt:2"));
  for (const std::string& secret : {std::string(testing_support::kKeystorePassword), std::string("hunter2"), std::string("hunter3")}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos);
    EXPECT_EQ(r.err.find(secret), std::string::npos);
  }
}

// A store behind an https URL is read as a certificate location is, its password from a file.
TEST(KeystoreLines, AStoreBehindHttps) {
  if (access(testing_support::kKeytoolProgram, X_OK) != 0) GTEST_SKIP() << "keytool is not installed";
  const auto& f = Keystores();
  ASSERT_EQ(f.error, "");
  TempDir dir;
  dir.Write("pw", std::string(testing_support::kKeystorePassword) + "\n");
  const std::string store = platform::ReadFile(f.Path("current.p12")).value_or("");
  ASSERT_FALSE(store.empty());
  const testing_support::TestCa ca;
  const std::string ca_file = dir.Write("ca.pem", ca.cert_pem());
  testing_support::HttpTestServer server({ca.Issue({}), false}, [&](const testing_support::ReceivedRequest&) {
    testing_support::Reply reply;
    reply.body = store;
    return reply;
  });
  dir.Write("list.txt", "keystore " + server.Url("/server.p12", "localhost") + " password-file=pw\n");
  const auto r = RunLapsewatch({"-input", "list.txt"},
                               {.cwd = dir.path(), .env = {"SSL_CERT_FILE=" + ca_file, "SSL_CERT_DIR=" + dir.path() + "/none"}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(StripLogTimes(r.err), "");
  EXPECT_NE(r.out.find("list.txt:1   2031-01-01 Server Key: Keystore Intermediate, expires "), std::string::npos)
      << r.out;
}

}  // namespace
