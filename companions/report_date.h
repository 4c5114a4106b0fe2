// A calendar date as a report line prints it: the expiry instant's date in the instant's own zone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/base/instant.h"

namespace companions {

struct Date {
  int64_t year = 1;
  int month = 1;
  int day = 1;

  static Date Of(const platform::Instant& t) {
    const platform::CivilTime civil = platform::ToCivil(t);
    return {civil.year, civil.month, civil.day};
  }
  // Days since 1970-01-01.
  int64_t DaysSinceEpoch() const { return platform::DaysFromCivil(year, month, day); }
  // "YYYY-MM-DD"
  std::string Text() const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(year), month, day);
    return buffer;
  }
  friend bool operator==(const Date&, const Date&) = default;
};

}  // namespace companions
