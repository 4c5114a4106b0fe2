#include "contrib/log_line.h"

#include <gtest/gtest.h>

namespace contrib {
namespace {

TEST(LogLineTest, MessageFollowsTheTimeStamp) {
  EXPECT_EQ(LogMessage("2026/12/15 05:36:29 open x: no such file"), "open x: no such file");
  EXPECT_EQ(LogMessage("2026/12/15 05:36:29 "), "");
  for (const char* line : {"", "2026/12/15 05:36:29", "2026-12-15 05:36:29 x",
                           "2026/12/15 5:36:29 x", "  -input string", "Usage of lapsewatch:"}) {
    EXPECT_FALSE(LogMessage(line).has_value()) << line;
  }
}

TEST(LogLineTest, LineErrorsSplitAtTheEndOfTheQuotedLine) {
  auto plain = ParseLineError("ERROR: [line 7] \"tls\": missing URL");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->line, 7);
  EXPECT_EQ(plain->quoted_line, "\"tls\"");
  EXPECT_EQ(plain->reason, "missing URL");

  // Escaped quotes and ": " inside the quoted line, ": " inside the reason.
  auto tricky = ParseLineError(
      "ERROR: [line 12] \"certificate a\\\": b\\\\\": open a\": b\\: no such file");
  ASSERT_TRUE(tricky.has_value());
  EXPECT_EQ(tricky->line, 12);
  EXPECT_EQ(tricky->quoted_line, "\"certificate a\\\": b\\\\\"");
  EXPECT_EQ(tricky->reason, "open a\": b\\: no such file");

  for (const char* message : {"line 9 is too long", "ERROR: [line x] \"a\": b",
                              "ERROR: [line 3] a: b", "ERROR: [line 3] \"a: b",
                              "ERROR: [line 3] \"a\" b", "ERROR: [line -3] \"a\": b",
                              "error: [line 3] \"a\": b"}) {
    EXPECT_FALSE(ParseLineError(message).has_value()) << message;
  }
}

TEST(LogLineTest, RunLogCountsLineErrorsAndKeepsTheReasonForAFailedRun) {
  // A missing list: the usage, then the fatal log.
  RunLog missing = ReadRunLog(
      "Usage of lapsewatch:\n  -config string\n"
      "2026/12/15 05:36:29 open nope: no such file or directory\n");
  EXPECT_TRUE(missing.line_errors.empty());
  EXPECT_EQ(FailureReason(missing, 1), "open nope: no such file or directory");

  // A bad option: its message first, then the usage; no log line at all.
  RunLog option = ReadRunLog("\nflag provided but not defined: -x\nUsage of lapsewatch:\n");
  EXPECT_EQ(FailureReason(option, 2), "flag provided but not defined: -x");
  EXPECT_EQ(FailureReason(ReadRunLog(""), 2), "lapsewatch ended with exit status 2");

  // Line errors, one with a reason that runs over two lines, then a fatal log.
  RunLog run = ReadRunLog(
      "2026/12/15 05:36:29 ERROR: [line 3] \"tls\": missing URL\n"
      "2026/12/15 05:36:30 ERROR: [line 5] \"tls https://x\": first\nsecond\n"
      "2026/12/15 05:36:31 line 9 is too long");
  EXPECT_EQ(run.line_errors, (std::vector<std::string>{
                                 "ERROR: [line 3] \"tls\": missing URL",
                                 "ERROR: [line 5] \"tls https://x\": first",
                             }));
  EXPECT_EQ(FailureReason(run, 1), "line 9 is too long");
}

}  // namespace
}  // namespace contrib
