#include "report.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using platform::AddNanos;
using platform::Instant;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

const Instant kNow = platform::FromCivil({2026, 12, 15, 12, 0, 0}, 0, 0);

platform::Clock FixedClock(Instant t) {
  return [t] { return t; };
}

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
    const std::string ago = word == "now" ? "now" : word + " ago";
    const std::string from_now = word == "now" ? "now" : word + " from now";
    EXPECT_EQ(RelativePhrase(AddNanos(kNow, -c.difference), FixedClock(kNow)), ago) << c.difference;
    EXPECT_EQ(RelativePhrase(AddNanos(kNow, c.difference), FixedClock(kNow)), from_now)
        << c.difference;
  }
}

TEST(ReportRelativePhrase, FarDatesNeverOverflow) {
  const Instant year9999 = platform::FromCivil({9999, 12, 31, 23, 59, 59}, 0, 0);
  EXPECT_EQ(RelativePhrase(year9999, FixedClock(kNow)), "a long while from now");
  EXPECT_EQ(RelativePhrase(Instant{}, FixedClock(kNow)), "a long while ago");
}

std::string Report(std::vector<ExpiringResource> results, const std::string& input,
                   platform::Clock clock) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  WriteReport(results, input, out, clock);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

TEST(Report, LinesAreSortedAndByteExact) {
  const Instant in_three_weeks = AddNanos(kNow, 21 * kDay);
  const Instant yesterday = platform::FromCivil({2026, 12, 14, 11, 0, 0}, 0, -3600);
  const std::string text = Report(
      {
          {7, "unknown", Instant{}},
          {42, "later", in_three_weeks},
          {123, "expired", yesterday},
          {1234, "exact", kNow},
      },
      "list.txt", FixedClock(kNow));
  EXPECT_EQ(text,
            "list.txt:123 2026-12-14 expired, expired 1 day ago\n"
            "list.txt:1234 2026-12-15 exact, expires now\n"
            "list.txt:42  2027-01-05 later, expires 3 weeks from now\n"
            "list.txt:7   0001-01-01 unknown, valid with unknown expiry\n");
}

TEST(Report, UnknownExpiryAlwaysComesLast) {
  std::vector<ExpiringResource> results;
  for (int i = 0; i < 50; ++i) {
    results.push_back({i, "n", i % 3 == 0 ? Instant{} : AddNanos(kNow, (50 - i) * kHour)});
  }
  const std::string text = Report(results, "-", FixedClock(kNow));
  const size_t first_unknown = text.find("0001-01-01");
  ASSERT_NE(first_unknown, std::string::npos);
  EXPECT_EQ(text.find("2026-", first_unknown), std::string::npos);
  EXPECT_EQ(text.find("2027-", first_unknown), std::string::npos);
  std::vector<ExpiringResource> sorted = results;
  std::sort(sorted.begin(), sorted.end(), ExpiresBefore);
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_FALSE(ExpiresBefore(sorted[i], sorted[i - 1]));
}

TEST(Report, EmptyListWritesNothing) { EXPECT_EQ(Report({}, "x", FixedClock(kNow)), ""); }

TEST(Report, PhraseClockIsReadPerLineAfterTheStatusClock) {
  // The status uses the first reading; each phrase reads the clock again, a little later.
  int reads = 0;
  platform::Clock clock = [&reads] { return AddNanos(kNow, 2 * kSecond * reads++); };
  EXPECT_EQ(Report({{1, "n", kNow}}, "x", clock), "x:1   2026-12-15 n, expires 2 seconds ago\n");
}

}  // namespace
