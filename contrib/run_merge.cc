#include "contrib/run_merge.h"

#include <algorithm>
#include <tuple>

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

RunReport MergeReports(std::vector<RunReport> parts, std::string_view input) {
  RunReport merged;
  merged.input = std::string(input);
  for (RunReport& part : parts) {
    for (ReportLine& line : part.lines) {
      line.input = merged.input;
      merged.lines.push_back(std::move(line));
    }
    for (std::string& line : part.unreadable_lines) merged.unreadable_lines.push_back(std::move(line));
    for (std::string& error : part.log.line_errors) merged.log.line_errors.push_back(std::move(error));
  }
  OrderReport(merged);
  return merged;
}

}  // namespace contrib
