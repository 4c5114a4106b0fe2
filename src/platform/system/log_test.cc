#include "platform/system/log.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// What one Log call writes, without its time stamp.
std::string Logged(std::string_view message) {
  ::testing::internal::CaptureStderr();
  Log(message);
  const std::string line = ::testing::internal::GetCapturedStderr();
  // "YYYY/MM/DD HH:MM:SS " is 20 characters.
  EXPECT_GE(line.size(), 20u);
  EXPECT_EQ(line[4], '/');
  EXPECT_EQ(line[19], ' ');
  return line.substr(std::min<size_t>(20, line.size()));
}

TEST(Log, EveryMessageIsOneLineWithItsNonPrintableCharactersEscaped) {
  struct Case {
    std::string message;
    std::string written;
  } cases[] = {
      {"line 9 is too long", "line 9 is too long\n"},
      {"ended\n", "ended\n"},  // a final line feed ends the line; no second one is added
      {"", "\n"},
      // A quoted line and its cause: the quoted part is printable already and stays as it is.
      {"ERROR: [line 3] \"certificate a\\\"b\\x00\": open a\"b\\: no such file or directory",
       "ERROR: [line 3] \"certificate a\\\"b\\x00\": open a\"b\\: no such file or directory\n"},
      {std::string("open c.pem\0x: invalid argument", 30), "open c.pem\\x00x: invalid argument\n"},
      {"x509: name\nforged line\r\n", "x509: name\\nforged line\\r\n"},
      {"a\n\n", "a\\n\n"},
      {"cause: \x1b[2J\x1b]0;title\x07 \x7f \u0085", "cause: \\x1b[2J\\x1b]0;title\\a \\x7f \\u0085\n"},
      {"cause: evil\u202etxt.exe \u2028\u2029", "cause: evil\\u202etxt.exe \\u2028\\u2029\n"},
      {"open missing\xff.pem: no such file or directory",
       "open missing\\xff.pem: no such file or directory\n"},
      {"tab\there", "tab\\there\n"},
      {"caf\u00e9 \u65e5\u672c", "caf\u00e9 \u65e5\u672c\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Logged(c.message), c.written) << c.written;
}

}  // namespace
}  // namespace platform
