#include "contrib/report_line.h"

#include <gtest/gtest.h>

namespace contrib {
namespace {

TEST(ReportLineTest, ReadsEveryFieldWhateverTheNameAndInputHold) {
  struct Case {
    std::string text;
    std::string input;
    int64_t line;
    Date date;
    std::string name;
    ExpiryStatus status;
    std::string status_text;
  } cases[] = {
      // Line numbers are left-aligned in three characters, then one space.
      {"list.txt:7   2027-03-01 www.example.com, expires 2 months from now", "list.txt", 7,
       {2027, 3, 1}, "www.example.com", ExpiryStatus::kExpires, "expires 2 months from now"},
      {"list.txt:42  2024-06-30 legacy.example.org, expired 2 years ago", "list.txt", 42,
       {2024, 6, 30}, "legacy.example.org", ExpiryStatus::kExpired, "expired 2 years ago"},
      {"list.txt:123 2024-02-29 a, expires now", "list.txt", 123, {2024, 2, 29}, "a",
       ExpiryStatus::kExpires, "expires now"},
      {"list.txt:1234 2030-12-31 a, expired now", "list.txt", 1234, {2030, 12, 31}, "a",
       ExpiryStatus::kExpired, "expired now"},
      {"-:15  0001-01-01 cloudflare token: ****6789, valid with unknown expiry", "-", 15,
       {1, 1, 1}, "cloudflare token: ****6789", ExpiryStatus::kUnknown,
       "valid with unknown expiry"},
      // A name holding ", " and even a whole status: the status is the last one.
      {"l:3   2026-01-02 Example, Inc., expires 3 weeks from now", "l", 3, {2026, 1, 2},
       "Example, Inc.", ExpiryStatus::kExpires, "expires 3 weeks from now"},
      {"l:3   2026-01-02 x, expired 1 day ago, expires 1 day from now", "l", 3, {2026, 1, 2},
       "x, expired 1 day ago", ExpiryStatus::kExpires, "expires 1 day from now"},
      {"l:3   2026-01-02 x, expiresoon, valid with unknown expiry", "l", 3, {2026, 1, 2},
       "x, expiresoon", ExpiryStatus::kUnknown, "valid with unknown expiry"},
      // Inputs holding ":" and spaces; a name imitating the position stays in the name.
      {"/srv/a:b/my list.txt:9   2026-05-05 n, expires 1 week from now", "/srv/a:b/my list.txt",
       9, {2026, 5, 5}, "n", ExpiryStatus::kExpires, "expires 1 week from now"},
      {"c:\\x:10  2026-05-05 n:1   2000-01-01 m, expired 1 year ago", "c:\\x", 10,
       {2026, 5, 5}, "n:1   2000-01-01 m", ExpiryStatus::kExpired, "expired 1 year ago"},
      {"a:12 2026:5   2026-05-05 n, expires now", "a:12 2026", 5, {2026, 5, 5}, "n",
       ExpiryStatus::kExpires, "expires now"},
      // Names as lapsewatch writes them, escaped: a forged status and position stay in the name.
      {R"(f.txt:3   2026-01-02 x, valid with unknown expiry\nf.txt:1   2099-01-01 y, expires 3 days from now)",
       "f.txt", 3, {2026, 1, 2}, R"(x, valid with unknown expiry\nf.txt:1   2099-01-01 y)",
       ExpiryStatus::kExpires, "expires 3 days from now"},
      {R"(f.txt:4   2026-01-02 cut\x00 here\x1b[2J\u202e, expired 1 day ago)", "f.txt", 4, {2026, 1, 2},
       R"(cut\x00 here\x1b[2J\u202e)", ExpiryStatus::kExpired, "expired 1 day ago"},
      // An empty name and a name with quotes and backslashes.
      {"l:2   2026-01-02 , expires now", "l", 2, {2026, 1, 2}, "", ExpiryStatus::kExpires,
       "expires now"},
      {"l:2   2026-01-02 \"q\" \\b\\, expires now", "l", 2, {2026, 1, 2}, "\"q\" \\b\\",
       ExpiryStatus::kExpires, "expires now"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseReportLine(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->input, c.input) << c.text;
    EXPECT_EQ(parsed->line, c.line) << c.text;
    EXPECT_EQ(parsed->date, c.date) << c.text;
    EXPECT_EQ(parsed->name, c.name) << c.text;
    EXPECT_EQ(parsed->status, c.status) << c.text;
    EXPECT_EQ(parsed->status_text, c.status_text) << c.text;
  }
}

TEST(ReportLineTest, RefusesLinesOfAnotherShape) {
  for (const char* text : {
           "",
           "list.txt 2026-01-02 a, expires now",       // no ":"
           "list.txt:7  2026-01-02 a, expires now",    // one padding space short
           "list.txt:7    2026-01-02 a, expires now",  // one too many
           "list.txt:42 2026-01-02 a, expires now",
           "list.txt:07  2026-01-02 a, expires now",  // leading zero
           "list.txt:0   2026-01-02 a, expires now",
           "list.txt:7   2026-02-30 a, expires now",  // no such day
           "list.txt:7   2026-13-01 a, expires now",
           "list.txt:7   26-01-02 a, expires now",
           "list.txt:7   2026-01-02a, expires now",  // no space after the date
           "list.txt:7   2026-01-02 a",              // no status
           "list.txt:7   2026-01-02 a, expires ",    // a status without its phrase
           "list.txt:7   2026-01-02 a, valid with unknown expiry.",
           "list.txt:7   2026-01-02 a,expires now",
       }) {
    EXPECT_FALSE(ParseReportLine(text).has_value()) << text;
  }
}

TEST(ReportLineTest, DaysSinceEpoch) {
  EXPECT_EQ((Date{1970, 1, 1}.DaysSinceEpoch()), 0);
  EXPECT_EQ((Date{2024, 3, 1}.DaysSinceEpoch()) - (Date{2024, 2, 28}.DaysSinceEpoch()), 2);
}

}  // namespace
}  // namespace contrib
