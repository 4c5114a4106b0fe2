#include "contrib/log_line.h"

#include <gtest/gtest.h>

namespace contrib {
namespace {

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

}  // namespace
}  // namespace contrib
