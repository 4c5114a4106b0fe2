// Instants: seconds plus nanoseconds since 1970 UTC, each carrying its own UTC offset.
// Seconds are kept apart from nanoseconds so that every certificate date (years 1 to 9999) fits.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// 0001-01-01T00:00:00Z in seconds since the Unix epoch.
inline constexpr int64_t kZeroUnixSeconds = -62135596800;
inline constexpr int64_t kNanosPerSecond = 1'000'000'000;

struct Instant {
  int64_t unix_seconds = kZeroUnixSeconds;
  int32_t nanos = 0;           // 0 .. 999,999,999
  int32_t offset_seconds = 0;  // the zone the instant is shown in, east of UTC

  // The zero instant (year 1, UTC) means "unknown expiry", whatever its zone.
  bool IsZero() const { return unix_seconds == kZeroUnixSeconds && nanos == 0; }

  // Instants compare as points in time; their zones play no part.
  friend std::strong_ordering operator<=>(const Instant& a, const Instant& b) {
    if (auto c = a.unix_seconds <=> b.unix_seconds; c != 0) return c;
    return a.nanos <=> b.nanos;
  }
  friend bool operator==(const Instant& a, const Instant& b) {
    return a.unix_seconds == b.unix_seconds && a.nanos == b.nanos;
  }
};

// Calendar fields of an instant in its own zone.
struct CivilTime {
  int64_t year;
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, int month, int day);
CivilTime CivilFromUnix(int64_t local_seconds);

// The instant named by a calendar date and time read in the zone `offset_seconds` east of UTC.
Instant FromCivil(const CivilTime& civil, int32_t nanos, int32_t offset_seconds);

CivilTime ToCivil(const Instant& t);

// "YYYY-MM-DD" of the instant in its own zone.
std::string FormatDate(const Instant& t);

// a - b in nanoseconds, saturated to the signed 64-bit range.
int64_t DiffNanos(const Instant& a, const Instant& b);

// t + d nanoseconds; the zone is kept.
Instant AddNanos(const Instant& t, int64_t d);

// The current time in the local zone of the process.
Instant Now();

// A replaceable clock, so that time-dependent code can be tested with a fixed reading.
using Clock = std::function<Instant()>;

}  // namespace platform
