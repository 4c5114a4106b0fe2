/*
 * Runs the revocation list check on files in a temporary directory, with a list that a test
 * authority issues with fixed dates. The fixture is built anew for each test, so the tests share
 * no files.
 */
#include "resource/crl.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/instant.h"
#include "testing/crl_authority.h"
#include "testing/temp_dir.h"

namespace resource {
namespace {

// The same moment as the "20200201123456Z" given to the authority below; the two have to change
// together.
const platform::Instant kNextUpdate = platform::FromCivil({2020, 2, 1, 12, 34, 56}, 0, 0);

class CheckCrlTest : public ::testing::Test {
 protected:
  CheckCrlTest()
      : pem_(authority_.Crl({"-crl_lastupdate", "20200101000000Z", "-crl_nextupdate", "20200201123456Z"})) {}

  CheckResult Check(const std::string& argument) { return CheckCrl(platform::Context::Background(), argument); }

  // Declared before pem_, whose initialiser calls it: members are initialised in the order of
  // their declaration.
  testing_support::CrlAuthority authority_{"/O=Example Org/CN=Example Issuing CA"};
  testing_support::TempDir dir_;
  std::string pem_;
};

// The list is found in PEM after other blocks (a bundle with the authority's certificate first),
// and read as DER; a stale list is a success dated in the past.
TEST_F(CheckCrlTest, ReadsPemAndDerFiles) {
  for (const std::string& path : {dir_.Write("bundle.pem", authority_.cert_pem() + "\n" + pem_),
                                   dir_.Write("list.crl", authority_.ToDer(pem_))}) {
    const CheckResult result = Check(path);
    ASSERT_FALSE(result.error.has_value()) << path << ": " << result.error->message;
    EXPECT_EQ(result.name, "Example Issuing CA");
    EXPECT_EQ(result.expires, kNextUpdate);
  }
}

TEST_F(CheckCrlTest, FailsWithTheReadErrorOrItsOwn) {
  const std::string list = dir_.Write("list.pem", pem_);
  const std::string cert = dir_.Write("ca.pem", authority_.cert_pem());
  const std::pair<std::string, std::string> cases[] = {
      {list + " next=1", "crl: unknown option \"next\" (this line kind takes no options)"},
      {dir_.path() + "/missing.pem", "open " + dir_.path() + "/missing.pem: no such file or directory"},
      {"", "open : no such file or directory"},
      {cert, "crl: not a certificate revocation list"},
  };
  // The empty argument passes the option parser and fails only when the file is opened, hence the
  // gap in "open : no such file or directory".
  for (const auto& [argument, want] : cases) {
    const CheckResult result = Check(argument);
    // Asserted, because the next line dereferences the error.
    ASSERT_TRUE(result.error.has_value()) << argument;
    EXPECT_EQ(result.error->message, want);
    EXPECT_EQ(result.name, "");
    EXPECT_TRUE(result.expires.IsZero());
  }
}

}  // namespace
}  // namespace resource
