#include "platform/base/instant.h"

#include <cstdio>
#include <ctime>

namespace platform {
namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Civil-date arithmetic over 400-year eras, valid far beyond years 1 to 9999.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilTime CivilFromUnix(int64_t local_seconds) {
  const int64_t days = FloorDiv(local_seconds, 86400);
  const int64_t secs = local_seconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2);
  return CivilTime{year,
                   month,
                   day,
                   static_cast<int>(secs / 3600),
                   static_cast<int>(secs / 60 % 60),
                   static_cast<int>(secs % 60)};
}

Instant FromCivil(const CivilTime& c, int32_t nanos, int32_t offset_seconds) {
  const int64_t local = DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 +
                        c.minute * 60 + c.second;
  return Instant{local - offset_seconds, nanos, offset_seconds};
}

CivilTime ToCivil(const Instant& t) { return CivilFromUnix(t.unix_seconds + t.offset_seconds); }

std::string FormatDate(const Instant& t) {
  const CivilTime c = ToCivil(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month,
                c.day);
  return buf;
}

int64_t DiffNanos(const Instant& a, const Instant& b) {
  // Whole seconds of any two instants in years 1..9999 fit easily; only the nanosecond count
  // can overflow, so saturate there.
  const __int128 d = static_cast<__int128>(a.unix_seconds - b.unix_seconds) * kNanosPerSecond +
                     (a.nanos - b.nanos);
  if (d > INT64_MAX) return INT64_MAX;
  if (d < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(d);
}

Instant AddNanos(const Instant& t, int64_t d) {
  int64_t secs = t.unix_seconds + d / kNanosPerSecond;
  int64_t nanos = t.nanos + d % kNanosPerSecond;
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    --secs;
  } else if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    ++secs;
  }
  return Instant{secs, static_cast<int32_t>(nanos), t.offset_seconds};
}

Instant Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  return Instant{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec),
                 static_cast<int32_t>(local.tm_gmtoff)};
}

}  // namespace platform
