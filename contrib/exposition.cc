#include "contrib/exposition.h"

#include "contrib/expired_certificate.h"
#include "platform/base/instant.h"
#include "platform/base/text.h"

namespace contrib {
namespace {

void Family(std::string& out, std::string_view name, std::string_view help) {
  out += "# HELP ";
  out += name;
  out += " ";
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += " gauge\n";
}

std::string Labels(const ReportLine& line) {
  return "{input=\"" + EscapeLabelValue(line.input) + "\",line=\"" + std::to_string(line.line) +
         "\",name=\"" + EscapeLabelValue(line.name) + "\"}";
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (!value.empty()) {
    const platform::DecodedRune rune = platform::DecodeRune(value);
    if (!rune.valid) {
      // Label values must be UTF-8: a collector refuses the whole file over one bad byte.
      out += "\xEF\xBF\xBD";
      value.remove_prefix(rune.size);
      continue;
    }
    const char c = value[0];
    if (rune.size > 1) {
      out += value.substr(0, rune.size);
      value.remove_prefix(rune.size);
      continue;
    }
    value.remove_prefix(1);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string RenderMetrics(const RunReport& run, int64_t run_unix_seconds) {
  std::string out;
  Family(out, "lapsewatch_resource_expiry_timestamp_seconds",
         "Expiry date of a checked resource, as Unix time of 00:00 UTC on that date.");
  for (const ReportLine& line : run.lines) {
    if (line.status == ExpiryStatus::kUnknown) continue;
    out += "lapsewatch_resource_expiry_timestamp_seconds" + Labels(line) + " " +
           std::to_string(line.date.DaysSinceEpoch() * 86400) + "\n";
  }
  // A line that failed on an expired certificate has a date all the same: named as logged.
  for (const std::string& message : run.log.line_errors) {
    const auto error = ParseLineError(message);
    if (!error) continue;
    const auto not_after = ExpiredCertificateNotAfter(error->reason);
    if (!not_after) continue;
    const platform::CivilTime end = platform::ToCivil(*not_after);
    out += "lapsewatch_resource_expiry_timestamp_seconds{input=\"" + EscapeLabelValue(run.input) +
           "\",line=\"" + std::to_string(error->line) + "\",name=\"" +
           EscapeLabelValue(error->quoted_line) + "\"} " +
           std::to_string(platform::DaysFromCivil(end.year, end.month, end.day) * 86400) + "\n";
  }
  Family(out, "lapsewatch_resource_expiry_unknown",
         "A checked resource that is valid with unknown expiry.");
  for (const ReportLine& line : run.lines) {
    if (line.status != ExpiryStatus::kUnknown) continue;
    out += "lapsewatch_resource_expiry_unknown" + Labels(line) + " 1\n";
  }
  Family(out, "lapsewatch_line_failed",
         "A line of the resource list that could not be checked in the last run, as logged.");
  for (const std::string& message : run.log.line_errors) {
    const auto error = ParseLineError(message);
    if (!error) continue;
    out += "lapsewatch_line_failed{input=\"" + EscapeLabelValue(run.input) + "\",line=\"" +
           std::to_string(error->line) + "\",resource=\"" + EscapeLabelValue(error->quoted_line) +
           "\"} 1\n";
  }
  Family(out, "lapsewatch_failed_lines",
         "Lines of the resource list that could not be checked in the last run.");
  out += "lapsewatch_failed_lines " +
         std::to_string(run.log.line_errors.size() + run.unreadable_lines.size()) + "\n";
  Family(out, "lapsewatch_last_run_timestamp_seconds",
         "Unix time at which the last successful run of lapsewatch ended.");
  out += "lapsewatch_last_run_timestamp_seconds " + std::to_string(run_unix_seconds) + "\n";
  return out;
}

}  // namespace contrib
