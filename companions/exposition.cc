/*
 * Builds the metric text of a run in memory, touching no file and reading no clock. RenderMetrics
 * writes five families one after another, each opened by Family and followed by its samples,
 * because the format wants the samples of a family kept together. Resources and failures are
 * therefore walked more than once, each pass picking what belongs to its family. Texts from the
 * report pass through EscapeLabelValue before they go between quotes.
 */
#include "companions/exposition.h"

#include "companions/report_date.h"
#include "platform/base/instant.h"
#include "platform/base/text.h"

namespace companions {
namespace {

// Called for a family even when no sample follows, so every run shows the same five families.
void Family(std::string& out, std::string_view name, std::string_view help) {
  out += "# HELP ";
  out += name;
  out += " ";
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += " gauge\n";
}

// The labels of a resource, its name as the report writes it.
std::string Labels(const std::string& input, const ExpiringResource& resource) {
  // The name is escaped twice, in this order: a line feed becomes a backslash and an n here, and
  // EscapeLabelValue then doubles that backslash.
  std::string name;
  platform::AppendEscaped(name, resource.Name);
  return "{input=\"" + EscapeLabelValue(input) + "\",line=\"" + std::to_string(resource.Line) +
         "\",name=\"" + EscapeLabelValue(name) + "\"}";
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
    // A character of several bytes is none of the three that need escaping, so its bytes are
    // copied unchanged.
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
  for (const ExpiringResource& resource : run.resources) {
    // A zero Expires stands for unknown expiry; the resource is left to the next family, so it
    // appears in exactly one of the two.
    if (resource.Expires.IsZero()) continue;
    // The time of day is dropped: 2024-06-30 12:00 UTC is day 19904, and 19904 * 86400 gives
    // 1719705600.
    out += "lapsewatch_resource_expiry_timestamp_seconds" + Labels(run.input, resource) + " " +
           std::to_string(Date::Of(resource.Expires).DaysSinceEpoch() * 86400) + "\n";
  }
  // A line that failed on an expired certificate has a date all the same: named as logged.
  for (const LineFailure& failure : run.failures) {
    if (failure.error.kind != platform::ErrorKind::kExpired || failure.error.expired_at.IsZero()) continue;
    // logged_line skips the AppendEscaped step of Labels, as it already has its logged form. The
    // same line appears again under lapsewatch_line_failed.
    out += "lapsewatch_resource_expiry_timestamp_seconds{input=\"" + EscapeLabelValue(run.input) +
           "\",line=\"" + std::to_string(failure.line) + "\",name=\"" + EscapeLabelValue(failure.logged_line) +
           "\"} " + std::to_string(Date::Of(failure.error.expired_at).DaysSinceEpoch() * 86400) + "\n";
  }
  Family(out, "lapsewatch_resource_expiry_unknown",
         "A checked resource that is valid with unknown expiry.");
  for (const ExpiringResource& resource : run.resources) {
    if (!resource.Expires.IsZero()) continue;
    out += "lapsewatch_resource_expiry_unknown" + Labels(run.input, resource) + " 1\n";
  }
  Family(out, "lapsewatch_line_failed",
         "A line of the resource list that could not be checked in the last run, as logged.");
  for (const LineFailure& failure : run.failures) {
    out += "lapsewatch_line_failed{input=\"" + EscapeLabelValue(run.input) + "\",line=\"" +
           std::to_string(failure.line) + "\",resource=\"" + EscapeLabelValue(failure.logged_line) + "\"} 1\n";
  }
  Family(out, "lapsewatch_failed_lines",
         "Lines of the resource list that could not be checked in the last run.");
  // A run without failures gives a sample of 0 here, not a missing one.
  out += "lapsewatch_failed_lines " + std::to_string(run.failures.size()) + "\n";
  Family(out, "lapsewatch_last_run_timestamp_seconds",
         "Unix time at which the last successful run of lapsewatch ended.");
  out += "lapsewatch_last_run_timestamp_seconds " + std::to_string(run_unix_seconds) + "\n";
  return out;
}

}  // namespace companions
