/*
 * Splits the outcomes by whether each holds a value, moving them out of the vector it took by
 * value, then sorts both lists so that arrival order counts only between equal keys.
 */
#include "companions/run_report.h"

#include <algorithm>
#include <tuple>

#include "companions/report_date.h"

namespace companions {

RunReport ReportOf(std::string_view input, std::vector<LineOutcome> outcomes, const platform::Instant& now) {
  RunReport report;
  report.input = std::string(input);
  report.now = now;
  for (LineOutcome& outcome : outcomes) {
    if (outcome) {
      report.resources.push_back(std::move(*outcome));
    } else {
      report.failures.push_back(std::move(outcome.error()));
    }
  }
  auto key = [](const ExpiringResource& r) {
    const bool unknown = r.Expires.IsZero();
    // false sorts before true, so unknown expiries come last, with the constant 0 leaving their
    // line number to decide. 01:00 on 2026-05-06 at +05:00 counts as the 6th, not as the 5th it is
    // in UTC.
    return std::make_tuple(unknown, unknown ? 0 : Date::Of(r.Expires).DaysSinceEpoch(), r.Line);
  };
  std::stable_sort(report.resources.begin(), report.resources.end(),
                   [&](const ExpiringResource& a, const ExpiringResource& b) { return key(a) < key(b); });
  std::stable_sort(report.failures.begin(), report.failures.end(),
                   [](const LineFailure& a, const LineFailure& b) { return a.line < b.line; });
  return report;
}

}  // namespace companions
