// The monitoring check: thresholds in days, the state of each report line and of the whole run,
// and the plugin output (summary line, performance data, long output).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "companions/check_list.h"
#include "companions/report_date.h"
#include "companions/run_report.h"
#include "platform/base/error.h"

namespace companions {

// Plugin states, valued as the plugin's exit status.
enum class State { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

std::string_view StateName(State state);  // "OK", "WARNING", "CRITICAL", "UNKNOWN"

struct Thresholds {
  int64_t warning_days = 30;
  int64_t critical_days = 7;
};

// A threshold in whole days: decimal digits only, at most 1000000.
platform::Result<int64_t> ParseDays(std::string_view text);

// Checks the thresholds against each other: a critical threshold above the warning one would
// make WARNING unreachable, and is taken for a mistake.
platform::Status ValidateThresholds(const Thresholds& thresholds);

// Whole days from `today` to the date of the resource's report line (negative when the date has
// passed). The report gives only the date, in the zone of the expiry instant; `today` is the
// local date.
int64_t DaysLeft(const ExpiringResource& resource, const Date& today);

// The state of one resource as its report line reads at `now`: unknown expiry is OK; "expired" is
// CRITICAL whatever its date; otherwise CRITICAL when fewer than `critical_days` are left,
// WARNING when fewer than `warning_days`, else OK.
State Classify(const ExpiringResource& resource, const platform::Instant& now, const Date& today,
               const Thresholds& thresholds);

struct PluginOutput {
  State state = State::kUnknown;
  std::string text;  // every line ends with a line feed
};

// The result of a run that wrote its report: the worst line's state, raised to WARNING when any
// line failed, and to CRITICAL when a line failed on a certificate that has expired (its date
// known), which is then dated like an expired report line. The status line names the soonest date and has no ";" (Nagios
// would store it as ":"); the lines after it list what is not OK, worst first, as many whole
// lines as keep the whole output within 4096 bytes, then how many more there are.
PluginOutput Evaluate(const RunReport& run, const Date& today, const Thresholds& thresholds);

// The same for a run that may have timed out: then UNKNOWN, with the timeout note before the
// summary of the lines that were checked, unless one of them is CRITICAL (CRITICAL, the note
// after the summary).
PluginOutput Evaluate(const RunOutcome& outcome, const Date& today, const Thresholds& thresholds);

// UNKNOWN with a reason: the run could not be made, or the options were wrong.
PluginOutput Unknown(std::string_view reason);

}  // namespace companions
