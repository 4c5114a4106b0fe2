/*
 * Turns the report of a check run into monitoring plugin output: a state, a status line with
 * performance data after a "|", and detail lines below it. Both Evaluate overloads go through
 * Assess, which classifies the report lines against the day thresholds and gathers counts and
 * texts, and then Compose, which formats them. The overload for a run outcome adjusts the findings
 * between the two steps when the run timed out. Unknown skips both and builds its output from a
 * reason alone. Nothing is kept between calls.
 */
#include "contrib/check_result.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "contrib/whole_number.h"

namespace contrib {
namespace {

// ParseDays repeats this limit as text in its error message, so the two must change together.
constexpr int64_t kMaxDays = 1000000;

// Zero takes the plural form: "0 days left", "1 day left".
std::string Plural(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A "|" would end the plugin's text and start its performance data.
std::string NoPipes(std::string text) {
  std::replace(text.begin(), text.end(), '|', '/');
  return text;
}

std::string FormatDate(const Date& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(date.year),
                date.month, date.day);
  return buffer;
}

// "<name> expires 2027-01-15, 31 days left (list.txt:9)"
std::string Describe(const ReportLine& line, const Date& today) {
  std::string text = line.name + " ";
  switch (line.status) {
    case ExpiryStatus::kExpired:
      text += "expired " + FormatDate(line.date);
      break;
    case ExpiryStatus::kExpires:
      // A line can still be marked as expiring when its date is before today; the text then says 0
      // days left, while Classify and the performance data use the negative number.
      text += "expires " + FormatDate(line.date) + ", " +
              Plural(std::max<int64_t>(0, DaysLeft(line, today)), "day left", "days left");
      break;
    case ExpiryStatus::kUnknown:
      text += "valid with unknown expiry";
      break;
  }
  return text + " (" + line.input + ":" + std::to_string(line.line) + ")";
}

// The empty fields are the warning and critical ranges and the last is the minimum, so three lines
// give "ok=3;;;0".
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

// Equal thresholds pass, but leave no room for WARNING: with both at 7, 6 days left is CRITICAL
// and 7 is OK.
platform::Status ValidateThresholds(const Thresholds& thresholds) {
  if (thresholds.critical_days > thresholds.warning_days) {
    return platform::Fail("the critical threshold (-c " + std::to_string(thresholds.critical_days) +
                          ") is above the warning threshold (-w " +
                          std::to_string(thresholds.warning_days) + ")");
  }
  return {};
}

int64_t DaysLeft(const ReportLine& line, const Date& today) {
  return line.date.DaysSinceEpoch() - today.DaysSinceEpoch();
}

// Both limits are exclusive: with -w 30 and -c 7, 6 days left is CRITICAL, 7 and 29 are WARNING,
// and 30 is OK. The critical test must come first, since a value below it is below the warning
// threshold too.
State Classify(const ReportLine& line, const Date& today, const Thresholds& thresholds) {
  switch (line.status) {
    case ExpiryStatus::kUnknown:
      return State::kOk;
    case ExpiryStatus::kExpired:
      return State::kCritical;
    case ExpiryStatus::kExpires:
      break;
  }
  const int64_t left = DaysLeft(line, today);
  if (left < thresholds.critical_days) return State::kCritical;
  if (left < thresholds.warning_days) return State::kWarning;
  return State::kOk;
}

namespace {

// What a report shows, before it is put into the plugin's output.
struct Findings {
  State state = State::kOk;
  std::string summary;
  std::string perfdata;
  std::string long_output;
};

Findings Assess(const RunReport& run, const Date& today, const Thresholds& thresholds) {
  int64_t counts[3] = {0, 0, 0};  // OK, WARNING, CRITICAL
  State state = State::kOk;
  std::string long_output;
  const ReportLine* soonest = nullptr;
  for (const ReportLine& line : run.lines) {
    const State line_state = Classify(line, today, thresholds);
    // Classify never returns kUnknown, which keeps the index within the three counters; the enum
    // values must stay in the counters' order, and the max below relies on the same order of
    // severity.
    ++counts[static_cast<int>(line_state)];
    state = std::max(state, line_state);
    if (line_state != State::kOk) {
      long_output += std::string(StateName(line_state)) + ": " + Describe(line, today) + "\n";
    }
    // Of equal dates the first in report order counts: the lowest line number.
    if (line.status != ExpiryStatus::kUnknown &&
        (soonest == nullptr || line.date.DaysSinceEpoch() < soonest->date.DaysSinceEpoch())) {
      soonest = &line;
    }
  }
  for (const std::string& error : run.log.line_errors) long_output += error + "\n";
  for (const std::string& line : run.unreadable_lines) {
    long_output += "unreadable report line: " + line + "\n";
  }
  const int64_t failed =
      static_cast<int64_t>(run.log.line_errors.size() + run.unreadable_lines.size());
  // Failed lines raise OK to WARNING but never lower a CRITICAL.
  if (failed > 0) state = std::max(state, State::kWarning);

  std::string summary;
  if (soonest != nullptr) {
    summary = Describe(*soonest, today);
  } else if (!run.lines.empty()) {
    summary = Plural(static_cast<int64_t>(run.lines.size()), "resource", "resources") +
              " valid with unknown expiry";
  } else {
    summary = "no resource in the report";
  }
  if (failed > 0) summary += "; " + Plural(failed, "line failed", "lines failed");

  std::string perfdata = "days_left=";
  // "U" is the plugin convention for a value that could not be determined, here when no line has a
  // known date.
  perfdata += soonest ? std::to_string(DaysLeft(*soonest, today)) : "U";
  // A range "30:" alerts below 30, which matches the strict comparisons in Classify.
  perfdata += ";" + std::to_string(thresholds.warning_days) + ":;" +
              std::to_string(thresholds.critical_days) + ":";
  perfdata += " " + Count("ok", counts[0]) + " " + Count("warning", counts[1]) + " " +
              Count("critical", counts[2]) + " " + Count("failed", failed);

  return {state, std::move(summary), std::move(perfdata), std::move(long_output)};
}

// Only the texts pass through NoPipes; the "|" written here has to stay the sole separator before
// the performance data.
PluginOutput Compose(const Findings& findings) {
  return {findings.state, "LAPSEWATCH " + std::string(StateName(findings.state)) + " - " +
                              NoPipes(findings.summary) + " | " + findings.perfdata + "\n" +
                              NoPipes(findings.long_output)};
}

}  // namespace

PluginOutput Evaluate(const RunReport& run, const Date& today, const Thresholds& thresholds) {
  return Compose(Assess(run, today, thresholds));
}

PluginOutput Evaluate(const RunOutcome& outcome, const Date& today, const Thresholds& thresholds) {
  Findings findings = Assess(outcome.report, today, thresholds);
  if (outcome.timed_out) {
    // A CRITICAL already found holds whatever the unchecked lines would have shown, so it stays
    // and the note goes last. Any milder state could be too good, so it becomes UNKNOWN with the
    // note in front.
    if (findings.state == State::kCritical) {
      findings.summary += "; " + outcome.timeout_note;
    } else {
      findings.state = State::kUnknown;
      findings.summary = outcome.timeout_note + "; " + findings.summary;
    }
  }
  return Compose(findings);
}

PluginOutput Unknown(std::string_view reason) {
  // Only the first line of the reason is kept, so the output stays one line; without a line break,
  // find gives npos and substr takes the whole text.
  std::string text(reason.substr(0, reason.find('\n')));
  return {State::kUnknown, "LAPSEWATCH UNKNOWN - " + NoPipes(std::move(text)) + "\n"};
}

}  // namespace contrib
