#include "platform/base/redaction.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"

namespace platform {
namespace {

TEST(RedactToken, KeepsOnlyTheLastFourCharacters) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"abcd", "****"},
      {"abcde", "*bcde"},
      {" secret-token-1234", "**************1234"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9x", "**\u00e9\u00e9\u00e9x"},  // code points, not bytes
      {"\xff\xff\xff" "abcd", "***abcd"},                               // invalid bytes count one each
      {"ab\xff", "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactToken(c.in), c.want) << Quote(c.in);
}

TEST(MaskPassword, MasksOnlyThePassword) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://user:secret@host/c.pem", "https://user:***@host/c.pem"},
      {"https://user@host/c.pem", "https://user@host/c.pem"},
      {"https://host/c.pem", "https://host/c.pem"},
      {"ftp://u:p:q@h", "ftp://u:***@h"},
      {"https://u:p@x@host/a@b", "https://u:***@host/a@b"},   // last at sign of the authority
      {"https://host/u:p@x", "https://host/u:p@x"},           // at sign only in the path
      {"https://u:p@h?x#y", "https://u:***@h?x#y"},
      {"tls https://u:@h", "tls https://u:***@h"},
      {"no url here", "no url here"},
      {"https://:pw@h", "https://:***@h"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskPassword(c.in), c.want) << c.in;
}

TEST(MaskPasswordOptions, MasksOnlyTheValuesOfPasswordWords) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"keystore s.p12 password=hunter2", "keystore s.p12 password=***"},
      {"keystore s.p12\tPassPhrase=a=b  alias=x", "keystore s.p12\tPassPhrase=***  alias=x"},
      {"keystore s.p12 pass= ", "keystore s.p12 pass=*** "},
      {"keystore s.p12 password-file=pw password-env=PW", "keystore s.p12 password-file=pw password-env=PW"},
      {"certificate https://h/?password=x", "certificate https://h/?password=x"},
      {"password", "password"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskPasswordOptions(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace platform
