// The expiry report: the checked resources sorted next-to-expire first, one line each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "expiring_resource.h"
#include "platform/base/instant.h"

// What a report line says of its resource's expiry at a given time.
enum class ExpiryStatus {
  kExpires,  // "expires <phrase>": the expiry is after that time
  kExpired,  // "expired <phrase>"
  kUnknown,  // "valid with unknown expiry": the zero instant
};
ExpiryStatus StatusAt(const ExpiringResource& r, const platform::Instant& now);

// Whether a must come before b: known expiries first, earlier first.
bool ExpiresBefore(const ExpiringResource& a, const ExpiringResource& b);

// "3 weeks from now", "1 minute ago", "now": the distance of `t` from the clock's reading.
std::string RelativePhrase(const platform::Instant& t, const platform::Clock& clock);

// One report line, without its line feed: "<input>:<line> <date> <name>, <status>", the status
// "expires <phrase>" or "expired <phrase>" as the expiry is after `now` or not (the phrase
// reads `clock`), or "valid with unknown expiry". The name is written with its non-printable
// characters escaped (platform::AppendEscaped).
std::string FormatReportLine(const ExpiringResource& r, std::string_view input, const platform::Instant& now,
                             const platform::Clock& clock);

// Sorts `results` in place, next expiry first and ties in their order in `results` (the order
// of their lines).
void SortForReport(std::vector<ExpiringResource>& results);

// Sorts `results` (SortForReport) and returns the report: the report line of each
// (FormatReportLine) and a line feed, with `now` read once for the whole report.
std::string FormatReport(std::vector<ExpiringResource>& results, std::string_view input,
                         const platform::Clock& clock = platform::Now);
