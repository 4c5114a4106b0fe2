/*
 * Runs the SSH certificate check on files made by a test CA in a temporary directory. One table
 * holds certificates that must give a name and an expiry, the other arguments that must fail with
 * an exact message. The two tables meet at the year 9999 limit, one second apart.
 */
#include "resource/sshcert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/instant.h"
#include "testing/ssh_ca.h"
#include "testing/temp_dir.h"

namespace resource {
namespace {

CheckResult Check(const std::string& argument) {
  return CheckSshCertificate(platform::Context::Background(), argument);
}

// The name says whose certificate it is; the date is its valid-before, up to the report's last
// day, and a certificate valid for ever has unknown expiry.
TEST(CheckSshCertificateTest, NameAndValidBefore) {
  testing_support::SshCa ca;
  testing_support::TempDir dir;
  // The last row sits on the limit: 0x3afff4417f is 253402300799, the final second of 9999, and
  // must still be accepted.
  const struct {
    std::string key_id;
    std::vector<std::string> args;
    std::string name;
    platform::Instant expires;
  } cases[] = {
      {"web01", {"-h", "-n", "web01.example", "-V", "20200101Z:20310203040506Z"}, "web01 (host certificate)",
       platform::FromCivil({2031, 2, 3, 4, 5, 6}, 0, 0)},
      {"alice@example", {"-V", "always:forever"}, "alice@example (user certificate)", platform::Instant{}},
      {"last day", {"-V", "always:0x3afff4417f"}, "last day (user certificate)",
       platform::FromCivil({9999, 12, 31, 23, 59, 59}, 0, 0)},
  };
  for (const auto& c : cases) {
    const CheckResult result = Check(dir.Write("id-cert.pub", ca.Certificate(c.key_id, c.args)));
    // Fatal, since a failed check leaves no name or expiry worth comparing.
    ASSERT_FALSE(result.error.has_value()) << c.key_id << ": " << result.error->message;
    EXPECT_EQ(result.name, c.name);
    EXPECT_EQ(result.expires, c.expires) << c.key_id;
  }
}

TEST(CheckSshCertificateTest, FailsWithTheReadErrorOrItsOwn) {
  testing_support::SshCa ca;
  testing_support::TempDir dir;
  const std::string cert = dir.Write("a-cert.pub", ca.Certificate("a", {}));
  // The missing file shows a read error passed on without the "sshcert: " prefix. The far
  // certificate ends at 0x3afff44180, or 253402300800, the first second that is refused.
  const std::pair<std::string, std::string> cases[] = {
      {cert + " principal=x", "sshcert: unknown option \"principal\" (this line kind takes no options)"},
      {dir.path() + "/missing-cert.pub", "open " + dir.path() + "/missing-cert.pub: no such file or directory"},
      {dir.Write("key.pub", ca.PublicKey()), "sshcert: not an OpenSSH certificate (ssh-ed25519)"},
      {dir.Write("far-cert.pub", ca.Certificate("far", {"-V", "always:0x3afff44180"})),
       "sshcert: valid-before 253402300800 lies past the year 9999"},
  };
  for (const auto& [argument, want] : cases) {
    const CheckResult result = Check(argument);
    // Must stop the test here, as the next line dereferences the optional error.
    ASSERT_TRUE(result.error.has_value()) << argument;
    EXPECT_EQ(result.error->message, want);
  }
}

}  // namespace
}  // namespace resource
