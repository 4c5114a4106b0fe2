/*
 * Checks the report's text and order against a clock fixed at kNow, so that each expected phrase
 * and date is a constant. RelativePhrase is tested alone at the bounds of its phrase table; the
 * other tests go through Report, which sorts, formats and returns the whole text. The order tests
 * read the line numbers back out of that text with LineOrder instead of looking at the sorted
 * records.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using platform::AddNanos;
using platform::Instant;

// Spans are in nanoseconds, the unit that AddNanos takes.
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

// Noon UTC: one day earlier or 21 days later is again noon, well away from a change of date.
const Instant kNow = platform::FromCivil({2026, 12, 15, 12, 0, 0}, 0, 0);

platform::Clock FixedClock(Instant t) {
  return [t] { return t; };
}

// Each bound belongs to the next phrase: 119 seconds is still "1 minute", 120 is "2 minutes".
// Counts are cut, not rounded: 359 days / 30 gives 11 months and 13319 days / 360 gives 36 years.
// 540 to 719 days have a fixed "2 years", and from 720 days the division takes over with the same
// words. INT64_MAX lies below no bound and falls back to the last row.
TEST(ReportRelativePhrase, BoundsAreExclusive) {
  struct Case {
    int64_t difference;
    const char* phrase;
  } cases[] = {
      {0, "now"},
      {kSecond - 1, "now"},
      {kSecond, "1 second"},
      {2 * kSecond, "2 seconds"},
      {59 * kSecond, "59 seconds"},
      {kMinute, "1 minute"},
      {119 * kSecond, "1 minute"},
      {2 * kMinute, "2 minutes"},
      {59 * kMinute, "59 minutes"},
      {kHour, "1 hour"},
      {kHour + 59 * kMinute, "1 hour"},
      {2 * kHour, "2 hours"},
      {23 * kHour + 59 * kMinute, "23 hours"},
      {kDay, "1 day"},
      {2 * kDay, "2 days"},
      {6 * kDay + 23 * kHour, "6 days"},
      {7 * kDay, "1 week"},
      {13 * kDay, "1 week"},
      {14 * kDay, "2 weeks"},
      {29 * kDay, "4 weeks"},
      {30 * kDay, "1 month"},
      {59 * kDay, "1 month"},
      {60 * kDay, "2 months"},
      {359 * kDay, "11 months"},
      {360 * kDay, "1 year"},
      {539 * kDay, "1 year"},
      {540 * kDay, "2 years"},
      {719 * kDay, "2 years"},
      {720 * kDay, "2 years"},
      {13319 * kDay, "36 years"},
      {13320 * kDay, "a long while"},
      {INT64_MAX, "a long while"},
  };
  for (const Case& c : cases) {
    const std::string word = c.phrase;
    // "now" is the one phrase without a direction, so it reads the same for past and future.
    const std::string ago = word == "now" ? "now" : word + " ago";
    const std::string from_now = word == "now" ? "now" : word + " from now";
    EXPECT_EQ(RelativePhrase(AddNanos(kNow, -c.difference), FixedClock(kNow)), ago) << c.difference;
    EXPECT_EQ(RelativePhrase(AddNanos(kNow, c.difference), FixedClock(kNow)), from_now)
        << c.difference;
  }
}

// Both dates are thousands of years from kNow, while 64 bits of nanoseconds hold about 292 years.
// The difference must stay at the far end of the table with its direction kept; a wrapped value
// would choose another phrase.
TEST(ReportRelativePhrase, FarDatesNeverOverflow) {
  const Instant year9999 = platform::FromCivil({9999, 12, 31, 23, 59, 59}, 0, 0);
  EXPECT_EQ(RelativePhrase(year9999, FixedClock(kNow)), "a long while from now");
  EXPECT_EQ(RelativePhrase(Instant{}, FixedClock(kNow)), "a long while ago");
}

// Takes the records by value because FormatReport sorts its argument in place and needs an lvalue.
// Callers can pass a braced list, and their own vector keeps its order.
std::string Report(std::vector<ExpiringResource> results, const std::string& input,
                   platform::Clock clock) {
  return FormatReport(results, input, clock);
}

TEST(Report, LinesAreSortedAndByteExact) {
  const Instant in_three_weeks = AddNanos(kNow, 21 * kDay);
  // 11:00 at one hour behind UTC is 12:00 UTC, exactly one day before kNow.
  const Instant yesterday = platform::FromCivil({2026, 12, 14, 11, 0, 0}, 0, -3600);
  const std::string text = Report(
      {
          {7, "unknown", Instant{}},
          {42, "later", in_three_weeks},
          {123, "expired", yesterday},
          {1234, "exact", kNow},
      },
      "list.txt", FixedClock(kNow));
  // Line numbers are padded on the right to three characters and longer ones are kept whole, which
  // is why 7 is followed by three spaces and 1234 by one. An expiry equal to the clock's time is
  // not yet expired, hence "expires now".
  EXPECT_EQ(text,
            "list.txt:123 2026-12-14 expired, expired 1 day ago\n"
            "list.txt:1234 2026-12-15 exact, expires now\n"
            "list.txt:42  2027-01-05 later, expires 3 weeks from now\n"
            "list.txt:7   0001-01-01 unknown, valid with unknown expiry\n");
}

// The line numbers of a report, in the order written.
std::vector<int> LineOrder(const std::string& report) {
  std::vector<int> order;
  // Needs a line feed at the end of every line: after the last one, find + 1 equals the size and
  // ends the loop, while npos + 1 would wrap to 0 and start over. The input name must hold no
  // colon, as the number is read after the first one; stoi stops at the padding.
  for (size_t at = 0; at < report.size(); at = report.find('\n', at) + 1) {
    order.push_back(std::stoi(report.substr(report.find(':', at) + 1)));
  }
  return order;
}

TEST(Report, UnknownExpiryAlwaysComesLast) {
  // Lines 1, 4, 7, ... have unknown expiry; the others expire the sooner the later their line.
  std::vector<ExpiringResource> results;
  for (int line = 1; line <= 50; ++line) {
    results.push_back({line, "n", line % 3 == 1 ? Instant{} : AddNanos(kNow, (51 - line) * kHour)});
  }
  std::vector<int> want;
  for (int line = 50; line >= 1; --line) {
    if (line % 3 != 1) want.push_back(line);
  }
  // Unknown expiries are all equal to each other and keep their input order 1, 4, 7 up to 49.
  for (int line = 1; line <= 50; line += 3) want.push_back(line);
  EXPECT_EQ(LineOrder(Report(results, "-", FixedClock(kNow))), want);
}

TEST(Report, TiesKeepTheOrderOfTheirLines) {
  // 40 records sharing three instants, interleaved, and unknown expiries among them: each
  // instant's records, and the unknown ones, come out in the order of their lines. Line 17 is
  // missing, as a line that failed would be.
  const Instant instants[] = {AddNanos(kNow, 5 * kDay), AddNanos(kNow, -kDay), AddNanos(kNow, 9 * kDay)};
  std::vector<ExpiringResource> results;
  // Collects the expected line numbers per instant while the records are made, so each list is
  // already in line order.
  std::vector<int> by_instant[3], unknown;
  for (int line = 1; line <= 41; ++line) {
    if (line == 17) continue;
    if (line % 7 == 0) {
      results.push_back({line, "u" + std::to_string(line), Instant{}});
      unknown.push_back(line);
      continue;
    }
    // The same instant in another zone is the same instant.
    const Instant t = instants[line % 3];
    // Even lines carry the same moment with an offset of two hours. A comparison that looked at
    // the offset would split the ties.
    results.push_back({line, "c" + std::to_string(line),
                       line % 2 ? t : Instant{t.unix_seconds, t.nanos, 7200}});
    by_instant[line % 3].push_back(line);
  }
  // By time the instants run yesterday, in 5 days, in 9 days, which are the indexes 1, 0, 2.
  std::vector<int> want = by_instant[1];  // yesterday
  want.insert(want.end(), by_instant[0].begin(), by_instant[0].end());
  want.insert(want.end(), by_instant[2].begin(), by_instant[2].end());
  want.insert(want.end(), unknown.begin(), unknown.end());
  EXPECT_EQ(LineOrder(Report(results, "list.txt", FixedClock(kNow))), want);
}

// Quotes, backslashes and printable non-ASCII text stay as they are. Control characters, direction
// overrides, line separators and bytes that are not UTF-8 become visible escapes. The case with a
// line feed imitates a second report line inside a name and must remain on one line.
TEST(Report, NamesAreWrittenWithNonPrintableCharactersEscaped) {
  struct Case {
    std::string name;
    std::string written;
  } cases[] = {
      {"www.example.com", "www.example.com"},
      {"\"Quote\" \\ Corp, Inc.", "\"Quote\" \\ Corp, Inc."},
      {"h\u00e9llo \u65e5\u672c", "h\u00e9llo \u65e5\u672c"},
      {"", ""},
      {"x, valid with unknown expiry\nf.txt:1   2099-01-01 y",
       R"(x, valid with unknown expiry\nf.txt:1   2099-01-01 y)"},
      {"a\rb", R"(a\rb)"},
      {std::string("a\0b", 3), R"(a\x00b)"},
      {"\x1b[2J\x1b]0;title\x07", R"(\x1b[2J\x1b]0;title\a)"},
      {"\x7f\u0085\u009b", R"(\x7f\u0085\u009b)"},
      {"evil\u202egnp.exe", R"(evil\u202egnp.exe)"},
      {"a\u2028b\u2029", R"(a\u2028b\u2029)"},
      {"\xff\xfe", R"(\xff\xfe)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Report({{3, c.name, AddNanos(kNow, 3 * kDay)}}, "f.txt", FixedClock(kNow)),
              "f.txt:3   2026-12-18 " + c.written + ", expires 3 days from now\n")
        << c.written;
  }
}

TEST(Report, EmptyListWritesNothing) { EXPECT_EQ(Report({}, "x", FixedClock(kNow)), ""); }

TEST(Report, PhraseClockIsReadPerLineAfterTheStatusClock) {
  // The status uses the first reading; each phrase reads the clock again, a little later.
  int reads = 0;
  // The first call returns kNow and the second kNow plus 2 seconds. The counter is captured by
  // reference, so copies of the clock share it. The expiry equals the first reading, giving
  // "expires", and lies 2 seconds behind the second, giving "2 seconds ago".
  platform::Clock clock = [&reads] { return AddNanos(kNow, 2 * kSecond * reads++); };
  EXPECT_EQ(Report({{1, "n", kNow}}, "x", clock), "x:1   2026-12-15 n, expires 2 seconds ago\n");
}

}  // namespace
