#include "platform/base/rfc3339.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Rfc3339, ReadsInstantsWithTheirOwnOffset) {
  struct Case {
    const char* text;
    CivilTime utc;
    int32_t nanos;
    int32_t offset;
  };
  const Case cases[] = {
      {"2024-05-31T23:30:00-01:00", {2024, 6, 1, 0, 30, 0}, 0, -3600},
      {"2024-05-31T23:30:00Z", {2024, 5, 31, 23, 30, 0}, 0, 0},
      {"2024-05-31t23:30:00z", {2024, 5, 31, 23, 30, 0}, 0, 0},
      {"2024-06-01T05:45:00+05:45", {2024, 6, 1, 0, 0, 0}, 0, 20700},
      {"2024-06-01T00:00:00-00:00", {2024, 6, 1, 0, 0, 0}, 0, 0},
      {"2024-02-29T12:00:00.5Z", {2024, 2, 29, 12, 0, 0}, 500'000'000, 0},
      {"2024-02-29T12:00:00.123456789123Z", {2024, 2, 29, 12, 0, 0}, 123'456'789, 0},
      {"2024-02-29T12:00:00.000000001+23:59", {2024, 2, 28, 12, 1, 0}, 1, 86340},
      {"0000-01-01T00:00:00Z", {0, 1, 1, 0, 0, 0}, 0, 0},
      {"9999-12-31T23:59:59Z", {9999, 12, 31, 23, 59, 59}, 0, 0},
      // A leap second is the second after 23:59:59 UTC at the end of a month.
      {"2016-12-31T23:59:60Z", {2017, 1, 1, 0, 0, 0}, 0, 0},
      {"2016-12-31T18:59:60-05:00", {2017, 1, 1, 0, 0, 0}, 0, -18000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseRfc3339(c.text);
    ASSERT_TRUE(t.has_value()) << t.error().message;
    EXPECT_EQ(*t, FromCivil(c.utc, c.nanos, 0));
    EXPECT_EQ(t->nanos, c.nanos);
    EXPECT_EQ(t->offset_seconds, c.offset);
  }
  // The date is that of the written offset.
  EXPECT_EQ(FormatDate(*ParseRfc3339("2024-05-31T23:30:00-01:00")), "2024-05-31");
}

TEST(Rfc3339, RefusesEverythingElse) {
  const char* bad[] = {
      "",
      "2024-05-31",
      "2024-05-31T23:30:00",            // no offset
      "2024-05-31 23:30:00Z",           // space for T
      "2024-05-31T23:30Z",              // no seconds
      "2024-5-31T23:30:00Z",            // one-digit month
      "24-05-31T23:30:00Z",
      "+2024-05-31T23:30:00Z",
      "2024-05-31T23:30:00.Z",          // fraction without digits
      "2024-05-31T23:30:00,5Z",
      "2024-05-31T23:30:00+0100",       // offset without colon
      "2024-05-31T23:30:00+01",
      "2024-05-31T23:30:00Z ",          // trailing text
      " 2024-05-31T23:30:00Z",
      "2024-05-31T23:30:00UTC",
      "2024-13-01T00:00:00Z",
      "2024-00-01T00:00:00Z",
      "2023-02-29T00:00:00Z",           // not a leap year
      "2100-02-29T00:00:00Z",
      "2024-04-31T00:00:00Z",
      "2024-05-00T00:00:00Z",
      "2024-05-31T24:00:00Z",
      "2024-05-31T23:60:00Z",
      "2024-05-31T23:59:61Z",
      "2024-05-30T23:59:60Z",           // leap second not at a month's end
      "2016-12-31T23:59:60+01:00",      // 22:59:60 UTC
      "2024-05-31T23:30:00+24:00",
      "2024-05-31T23:30:00+01:60",
      "２０２４-05-31T23:30:00Z",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(ParseRfc3339(text).has_value()) << text;
  }
}

TEST(Rfc3339, WritesInstantsInUtcToTheSecond) {
  const struct {
    Instant t;
    const char* text;
  } cases[] = {
      {FromCivil({2026, 12, 15, 20, 39, 29}, 999'999'999, 0), "2026-12-15T20:39:29Z"},
      {FromCivil({2026, 12, 15, 23, 30, 0}, 0, -3600), "2026-12-16T00:30:00Z"},  // zone ignored
      {FromCivil({1969, 12, 31, 23, 59, 59}, 0, 0), "1969-12-31T23:59:59Z"},
      {FromCivil({9999, 12, 31, 23, 59, 59}, 0, 0), "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRfc3339Utc(c.t), c.text);
    EXPECT_EQ(ParseRfc3339(c.text)->unix_seconds, c.t.unix_seconds);
  }
}

}  // namespace
}  // namespace platform
