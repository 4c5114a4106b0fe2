#include "companions/plugin_output.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "companions/whole_number.h"
#include "platform/base/instant.h"
#include "platform/base/text.h"
#include "platform/system/log.h"
#include "report.h"

namespace companions {
namespace {

constexpr int64_t kMaxDays = 1000000;

std::string Plural(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A "|" would end the plugin's text and start its performance data.
std::string NoPipes(std::string text) {
  std::replace(text.begin(), text.end(), '|', '/');
  return text;
}

// "<name> expires 2027-01-15, 31 days left (list.txt:9)", the name escaped as the report writes it.
std::string Describe(const ExpiringResource& resource, const RunReport& run, const Date& today) {
  std::string text;
  platform::AppendEscaped(text, resource.Name);
  text += " ";
  const Date date = Date::Of(resource.Expires);
  switch (StatusAt(resource, run.now)) {
    case ExpiryStatus::kExpired:
      text += "expired " + date.Text();
      break;
    case ExpiryStatus::kExpires:
      text += "expires " + date.Text() + ", " +
              Plural(std::max<int64_t>(0, DaysLeft(resource, today)), "day left", "days left");
      break;
    case ExpiryStatus::kUnknown:
      text += "valid with unknown expiry";
      break;
  }
  return text + " (" + run.input + ":" + std::to_string(resource.Line) + ")";
}

std::string Count(std::string_view label, int64_t value) {
  return std::string(label) + "=" + std::to_string(value) + ";;;0";
}

}  // namespace

std::string_view StateName(State state) {
  switch (state) {
    case State::kOk:
      return "OK";
    case State::kWarning:
      return "WARNING";
    case State::kCritical:
      return "CRITICAL";
    case State::kUnknown:
      break;
  }
  return "UNKNOWN";
}

platform::Result<int64_t> ParseDays(std::string_view text) {
  if (auto days = ParseWholeNumber(text, 0, kMaxDays)) return *days;
  return platform::Fail("not a number of days from 0 to 1000000: \"" + std::string(text) + "\"");
}

platform::Status ValidateThresholds(const Thresholds& thresholds) {
  if (thresholds.critical_days > thresholds.warning_days) {
    return platform::Fail("the critical threshold (-c " + std::to_string(thresholds.critical_days) +
                          ") is above the warning threshold (-w " +
                          std::to_string(thresholds.warning_days) + ")");
  }
  return {};
}

int64_t DaysLeft(const ExpiringResource& resource, const Date& today) {
  return Date::Of(resource.Expires).DaysSinceEpoch() - today.DaysSinceEpoch();
}

State Classify(const ExpiringResource& resource, const platform::Instant& now, const Date& today,
               const Thresholds& thresholds) {
  switch (StatusAt(resource, now)) {
    case ExpiryStatus::kUnknown:
      return State::kOk;
    case ExpiryStatus::kExpired:
      return State::kCritical;
    case ExpiryStatus::kExpires:
      break;
  }
  const int64_t left = DaysLeft(resource, today);
  if (left < thresholds.critical_days) return State::kCritical;
  if (left < thresholds.warning_days) return State::kWarning;
  return State::kOk;
}

namespace {

// Nagios 4.4.6 keeps the first 8192 bytes of a plugin's output whole in every run measured, and
// a different, shorter or longer, part of anything longer; half of that leaves a margin.
constexpr size_t kOutputLimit = 4096;
// One name or one failed line cannot take the whole of it.
constexpr size_t kSummaryLimit = 1024;
constexpr size_t kDetailLimit = 512;
constexpr std::string_view kClipped = "...";

// At most `limit` bytes of `text`, cut before a character and marked when cut.
std::string Clip(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit - kClipped.size();
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + std::string(kClipped);
}

// Nagios takes a ";" in the status line for a field separator of its own and stores ":".
std::string PlainStatusText(std::string text) {
  std::replace(text.begin(), text.end(), ';', ',');
  return NoPipes(std::move(text));
}

// One line of the run as the check sees it: a report line, or a line that failed.
struct Finding {
  State state = State::kWarning;
  std::optional<int64_t> day;  // the expiry date as days since 1970, when there is one
  std::string description;    // for the status line: what and where
  std::string detail;         // for the long output
};

// What a report shows, before it is put into the plugin's output.
struct Findings {
  State state = State::kOk;
  std::string summary;
  std::string perfdata;
  std::vector<std::string> details;  // worst first
};

// A failed line that a certificate past its end explains: CRITICAL, with the certificate's date.
std::optional<Finding> ExpiredLine(const LineFailure& failure, const std::string& input) {
  if (failure.error.kind != platform::ErrorKind::kExpired || failure.error.expired_at.IsZero()) return std::nullopt;
  const Date date = Date::Of(failure.error.expired_at);
  std::string description = failure.logged_line + " certificate expired " + date.Text() + " (" + input + ":" +
                            std::to_string(failure.line) + ")";
  std::string detail = "CRITICAL: " + description;
  return Finding{State::kCritical, date.DaysSinceEpoch(), std::move(description), std::move(detail)};
}

Findings Assess(const RunReport& run, const Date& today, const Thresholds& thresholds) {
  int64_t counts[3] = {0, 0, 0};  // OK, WARNING, CRITICAL
  Findings findings;
  std::vector<Finding> found;
  for (const ExpiringResource& resource : run.resources) {
    const State line_state = Classify(resource, run.now, today, thresholds);
    ++counts[static_cast<int>(line_state)];
    std::optional<int64_t> day;
    if (!resource.Expires.IsZero()) day = Date::Of(resource.Expires).DaysSinceEpoch();
    std::string description = Describe(resource, run, today);
    std::string detail = std::string(StateName(line_state)) + ": " + description;
    found.push_back({line_state, day, std::move(description), std::move(detail)});
  }
  for (const LineFailure& failure : run.failures) {
    if (auto expired = ExpiredLine(failure, run.input)) {
      found.push_back(std::move(*expired));
    } else {
      // As lapsewatch's log shows it, without the time stamp.
      found.push_back({State::kWarning, std::nullopt, "", platform::LogText(failure.LogMessage())});
    }
  }
  const int64_t failed = static_cast<int64_t>(run.failures.size());

  // The status line names the soonest date, a report line before a failed line of the same date.
  const Finding* soonest = nullptr;
  for (const Finding& finding : found) {
    findings.state = std::max(findings.state, finding.state);
    if (finding.day && (soonest == nullptr || *finding.day < *soonest->day)) soonest = &finding;
  }
  std::string summary;
  if (soonest != nullptr) {
    summary = soonest->description;
  } else if (!run.resources.empty()) {
    summary = Plural(static_cast<int64_t>(run.resources.size()), "resource", "resources") +
              " valid with unknown expiry";
  } else {
    summary = "no resource in the report";
  }
  if (failed > 0) summary += " - " + Plural(failed, "line failed", "lines failed");
  findings.summary = std::move(summary);

  std::string perfdata = "days_left=";
  perfdata += soonest ? std::to_string(*soonest->day - today.DaysSinceEpoch()) : "U";
  perfdata += ";" + std::to_string(thresholds.warning_days) + ":;" +
              std::to_string(thresholds.critical_days) + ":";
  perfdata += " " + Count("ok", counts[0]) + " " + Count("warning", counts[1]) + " " +
              Count("critical", counts[2]) + " " + Count("failed", failed);
  findings.perfdata = std::move(perfdata);

  // Worst first; in one state, dated findings by date, then the failed lines in their order.
  std::vector<const Finding*> listed;
  for (const Finding& finding : found) {
    if (finding.state != State::kOk) listed.push_back(&finding);
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Finding* a, const Finding* b) {
    if (a->state != b->state) return a->state > b->state;
    if (a->day.has_value() != b->day.has_value()) return a->day.has_value();
    return a->day.has_value() && *a->day < *b->day;
  });
  for (const Finding* finding : listed) findings.details.push_back(finding->detail);
  return findings;
}

PluginOutput Compose(const Findings& findings) {
  std::string text = "LAPSEWATCH " + std::string(StateName(findings.state)) + " - " +
                     PlainStatusText(Clip(findings.summary, kSummaryLimit)) + " | " +
                     findings.perfdata + "\n";
  // The details that fit, whole lines only, with room kept for the line that counts the rest.
  constexpr size_t kRestRoom = 64;
  size_t shown = 0;
  for (; shown < findings.details.size(); ++shown) {
    const std::string line = NoPipes(Clip(findings.details[shown], kDetailLimit)) + "\n";
    const bool last = shown + 1 == findings.details.size();
    if (text.size() + line.size() + (last ? 0 : kRestRoom) > kOutputLimit) break;
    text += line;
  }
  if (shown < findings.details.size()) {
    text += "and " + std::to_string(findings.details.size() - shown) + " more not shown\n";
  }
  return {findings.state, std::move(text)};
}

}  // namespace

PluginOutput Evaluate(const RunReport& run, const Date& today, const Thresholds& thresholds) {
  return Compose(Assess(run, today, thresholds));
}

PluginOutput Evaluate(const RunOutcome& outcome, const Date& today, const Thresholds& thresholds) {
  Findings findings = Assess(outcome.report, today, thresholds);
  if (outcome.timed_out) {
    if (findings.state == State::kCritical) {
      findings.summary += " - " + outcome.timeout_note;
    } else {
      findings.state = State::kUnknown;
      findings.summary = outcome.timeout_note + " - " + findings.summary;
    }
  }
  return Compose(findings);
}

PluginOutput Unknown(std::string_view reason) {
  std::string text(reason.substr(0, reason.find('\n')));
  return {State::kUnknown, "LAPSEWATCH UNKNOWN - " + PlainStatusText(Clip(std::move(text), kSummaryLimit)) + "\n"};
}

}  // namespace companions
