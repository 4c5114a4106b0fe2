// Reading lapsewatch's report lines back: "<input>:<line> <YYYY-MM-DD> <name>, <status>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace contrib {

// A calendar date as the report prints it.
struct Date {
  int64_t year = 1;
  int month = 1;
  int day = 1;

  // Days since 1970-01-01.
  int64_t DaysSinceEpoch() const;
  friend bool operator==(const Date&, const Date&) = default;
};

enum class ExpiryStatus {
  kExpires,  // "expires <phrase>"
  kExpired,  // "expired <phrase>"
  kUnknown,  // "valid with unknown expiry"
};

struct ReportLine {
  std::string input;  // the list as lapsewatch was given it ("-" for standard input)
  int64_t line = 0;
  Date date;
  std::string name;  // may be empty, and may hold ", " or ":"
  ExpiryStatus status = ExpiryStatus::kUnknown;
  std::string status_text;  // "expires 3 weeks from now", ...
};

// Parses one report line, without its line feed.
// The name comes from the resource itself (a certificate's common name, chosen by whoever made
// the certificate), so it is never trusted to be free of the separators: the status is the text
// after the LAST ", " that begins a status, and the input ends at the FIRST ":" that is followed
// by a padded line number, a space and a date. The input is chosen by the operator; a name that
// imitates either separator therefore stays inside the name.
platform::Result<ReportLine> ParseReportLine(std::string_view text);

}  // namespace contrib
