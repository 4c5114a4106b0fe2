#include "contrib/run_merge.h"

#include <algorithm>
#include <tuple>

#include "platform/system/log.h"
#include "report.h"

namespace contrib {
namespace {

int64_t ErrorLine(const std::string& message) {
  const auto error = ParseLineError(message);
  return error ? error->line : 0;
}

}  // namespace

void OrderReport(RunReport& report) {
  auto key = [](const ReportLine& line) {
    const bool unknown = line.status == ExpiryStatus::kUnknown;
    return std::make_tuple(unknown, unknown ? 0 : line.date.DaysSinceEpoch(), line.line);
  };
  std::stable_sort(report.lines.begin(), report.lines.end(),
                   [&](const ReportLine& a, const ReportLine& b) { return key(a) < key(b); });
  std::stable_sort(report.log.line_errors.begin(), report.log.line_errors.end(),
                   [](const std::string& a, const std::string& b) {
                     return ErrorLine(a) < ErrorLine(b);
                   });
}

RunReport ReportOf(std::string_view input, std::vector<LineOutcome> outcomes, const platform::Clock& clock) {
  RunReport report;
  report.input = std::string(input);
  std::vector<ExpiringResource> resources;
  for (LineOutcome& outcome : outcomes) {
    if (outcome) {
      resources.push_back(std::move(*outcome));
    } else {
      report.log.line_errors.push_back(platform::LogText(outcome.error().message));
    }
  }
  // In lapsewatch's own order, where a line that does not read back keeps its place.
  SortForReport(resources);
  const platform::Instant now = clock();
  for (const ExpiringResource& resource : resources) {
    // Written for the list "-", as lapsewatch reading standard input would: the reading back
    // must not depend on the list's name, which may itself hold what looks like a position.
    const std::string text = FormatReportLine(resource, "-", now, clock);
    auto line = ParseReportLine(text);
    if (!line) {
      report.unreadable_lines.push_back(text);
      continue;
    }
    line->input = report.input;
    report.lines.push_back(std::move(*line));
  }
  OrderReport(report);
  return report;
}

}  // namespace contrib
