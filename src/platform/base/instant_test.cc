#include "platform/base/instant.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Instant, ZeroInstantIsYearOneWhateverTheZone) {
  Instant zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(FormatDate(zero), "0001-01-01");
  EXPECT_EQ(zero, FromCivil({1, 1, 1, 0, 0, 0}, 0, 0));
  Instant shifted = zero;
  shifted.offset_seconds = -3600;
  EXPECT_TRUE(shifted.IsZero());
  EXPECT_FALSE(AddNanos(zero, 1).IsZero());
}

TEST(Instant, CivilRoundTripAcrossTheWholeRange) {
  const CivilTime dates[] = {{1, 1, 1, 0, 0, 0},       {1969, 12, 31, 23, 59, 59},
                             {1970, 1, 1, 0, 0, 0},    {2000, 2, 29, 12, 0, 0},
                             {2100, 3, 1, 0, 0, 0},    {9999, 12, 31, 23, 59, 59}};
  for (const CivilTime& c : dates) {
    const Instant t = FromCivil(c, 0, 0);
    const CivilTime back = ToCivil(t);
    EXPECT_EQ(back.year, c.year);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.day, c.day);
    EXPECT_EQ(back.hour, c.hour);
    EXPECT_EQ(back.second, c.second);
  }
  EXPECT_EQ(FromCivil({1970, 1, 1, 0, 0, 0}, 0, 0).unix_seconds, 0);
  EXPECT_EQ(FormatDate(FromCivil({9999, 12, 31, 23, 59, 59}, 0, 0)), "9999-12-31");
}

TEST(Instant, DateIsThatOfTheInstantsOwnZone) {
  // 23:30 in a zone one hour behind UTC is 00:30 UTC on the next day.
  const Instant t = FromCivil({2024, 5, 31, 23, 30, 0}, 0, -3600);
  EXPECT_EQ(FormatDate(t), "2024-05-31");
  Instant utc = t;
  utc.offset_seconds = 0;
  EXPECT_EQ(FormatDate(utc), "2024-06-01");
  EXPECT_EQ(t, utc);  // same point in time
}

TEST(Instant, ComparesAsPointsInTime) {
  const Instant a = FromCivil({2024, 1, 1, 12, 0, 0}, 0, 3600);  // 11:00 UTC
  const Instant b = FromCivil({2024, 1, 1, 11, 30, 0}, 0, 0);    // 11:30 UTC
  EXPECT_LT(a, b);
  EXPECT_LT(AddNanos(a, -1), a);
  EXPECT_EQ(AddNanos(AddNanos(a, 1), -1), a);
}

TEST(Instant, DifferencesSaturate) {
  const Instant far = FromCivil({9999, 12, 31, 23, 59, 59}, 0, 0);
  const Instant zero;
  EXPECT_EQ(DiffNanos(far, zero), INT64_MAX);
  EXPECT_EQ(DiffNanos(zero, far), INT64_MIN);
  const Instant a = FromCivil({2024, 1, 1, 0, 0, 0}, 5, 0);
  EXPECT_EQ(DiffNanos(AddNanos(a, 1'500'000'000), a), 1'500'000'000);
  EXPECT_EQ(DiffNanos(a, AddNanos(a, 7)), -7);
}

}  // namespace
}  // namespace platform
