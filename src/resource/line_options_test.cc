/*
 * Checks the option parser and the password lookup through their public functions, with tables of
 * arguments and the exact results or messages expected. The password test chains the two as a
 * caller does, parsing a line and passing the outcome on, against files in a temporary directory
 * and environment variables set for the test's scope.
 */
#include "resource/line_options.h"

#include <gtest/gtest.h>

#include <array>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace resource {
namespace {

// The order matters: error messages list the options in the order given here.
constexpr std::array<std::string_view, 3> kKeystore{"alias", "password-file", "password-env"};

TEST(LineOptions, SplitsTheLocationFromItsOptions) {
  struct Case {
    std::string argument;
    std::string location;
    std::map<std::string, std::string> options;
  };
  // Between them the rows cover a tab, a double space and a trailing space as separators, a value
  // that itself holds "=", and an empty argument, which parses to an empty location without an
  // error.
  const Case cases[] = {
      {"/etc/kafka/ks.jks", "/etc/kafka/ks.jks", {}},
      {"ks.p12 alias=Kafka", "ks.p12", {{"alias", "Kafka"}}},
      {"ks.p12\talias=a=b  password-env=PW ", "ks.p12", {{"alias", "a=b"}, {"password-env", "PW"}}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    auto parsed = ParseLineArguments("keystore", c.argument, kKeystore);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->location, c.location);
    EXPECT_EQ(parsed->options, c.options);
  }
}

TEST(LineOptions, RefusesWhatItDoesNotKnowAndListsWhatItDoes) {
  const std::string list = " (options: alias=, password-file=, password-env=)";
  // Messages are compared whole, list included. The last row has a raw escape character in the
  // name, which must appear as the visible text \x1b so that it cannot act on a terminal showing
  // the log.
  const std::pair<std::string, std::string> cases[] = {
      {"ks password=hunter2", "keystore: unknown option \"password\"" + list},
      {"ks alias=a alias=b", "keystore: option \"alias\" given twice" + list},
      {"ks alias", "keystore: option \"alias\" needs a value" + list},
      {"ks alias=", "keystore: option \"alias\" needs a value" + list},
      {"ks =x", "keystore: unknown option \"\"" + list},
      {"ks \x1b[2J=1", "keystore: unknown option \"\\x1b[2J\"" + list},
  };
  for (const auto& [argument, message] : cases) {
    SCOPED_TRACE(argument);
    auto parsed = ParseLineArguments("keystore", argument, kKeystore);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, message);
    EXPECT_EQ(parsed.error().message.find("hunter2"), std::string::npos);
  }
  // An empty list of known options refuses every option and changes the wording in the
  // parentheses.
  auto none = ParseLineArguments("crl", "ca.crl x=1", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "crl: unknown option \"x\" (this line kind takes no options)");
}

TEST(LineOptions, ReadsThePasswordFromAFileOrTheEnvironmentNeverNamingIt) {
  testing_support::TempDir dir;
  const std::string crlf = dir.Write("crlf.pw", "s3cret\r\nsecond line\n");
  const std::string bare = dir.Write("bare.pw", "s3cret");
  const std::string empty = dir.Write("empty.pw", "");
  testing_support::ScopedEnv set("LW_TEST_PW", "from env");
  testing_support::ScopedEnv unset("LW_TEST_UNSET", std::nullopt);
  // Uses EXPECT because ASSERT returns without a value, which a lambda that returns a result does
  // not allow.
  auto password = [](std::string argument) {
    auto parsed = ParseLineArguments("keystore", argument, kKeystore);
    EXPECT_TRUE(parsed);
    return PasswordOf("keystore", *parsed);
  };
  EXPECT_EQ(*password("ks password-file=" + crlf), "s3cret");
  EXPECT_EQ(*password("ks password-file=" + bare), "s3cret");
  // An empty file is a password that is present and empty, unlike the nullopt expected when no
  // option is given.
  EXPECT_EQ(*password("ks password-file=" + empty), "");
  EXPECT_EQ(*password("ks password-env=LW_TEST_PW"), "from env");
  EXPECT_EQ(*password("ks"), std::nullopt);

  auto missing = password("ks password-file=" + dir.path() + "/nope.pw");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "keystore: password-file: open " + dir.path() + "/nope.pw: no such file or directory");
  auto unset_env = password("ks password-env=LW_TEST_UNSET");
  ASSERT_FALSE(unset_env);
  EXPECT_EQ(unset_env.error().message, "keystore: password-env: \"LW_TEST_UNSET\" is not set");
  auto both = password("ks password-env=LW_TEST_PW password-file=" + bare);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message, "keystore: give password-file= or password-env=, not both");
}

}  // namespace
}  // namespace resource
