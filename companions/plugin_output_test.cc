/*
 * Checks the plugin's threshold parsing, the state of single resources, and the exact text that
 * Evaluate and Unknown produce. Small builders make resources, reports and failed lines around one
 * fixed moment, so that dates, day counts and states are the same on each run. Most tests change
 * one report step by step and evaluate it again, so a later expectation depends on the edits
 * before it. The last part checks the performance data against IsPerfdata, and that checker
 * against good and bad samples.
 */
#include "companions/plugin_output.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "companions/tests/perfdata_syntax.h"
#include "report.h"


namespace companions {
namespace {

// The local date that days are counted from. It is passed separately from kNow, which decides
// whether a resource has expired, so the two must stay on the same day for the expected texts to
// hold.
const Date kToday{2026, 12, 15};
const platform::Instant kNow = platform::FromCivil({2026, 12, 15, 12, 0, 0}, 0, 0);

// A resource whose report line, read at kNow, shows `date` and `status`: an expired one an
// instant before kNow, in a zone whose date is `date` (so it may be dated today or later), one
// that expires an instant after kNow.
ExpiringResource Line(int number, Date date, std::string name, ExpiryStatus status) {
  // Stays zero for kUnknown, whose `date` is therefore ignored; Assess gives a zero instant no
  // day.
  platform::Instant expires;
  if (status == ExpiryStatus::kExpired) {
    // Midnight at 14 hours ahead of UTC is 10:00 UTC the day before, so 2026-12-16 still lies
    // before kNow. That is the latest date that works here: 2026-12-17 would come out as not yet
    // expired.
    expires = platform::FromCivil({date.year, date.month, date.day, 0, 0, 0}, 0, 14 * 3600);
  } else if (status == ExpiryStatus::kExpires) {
    // The last second of the day at 12 hours behind UTC is 11:59:59 UTC the day after, so
    // 2026-12-15 is still ahead of kNow. An earlier date would already be past and read as
    // expired.
    expires = platform::FromCivil({date.year, date.month, date.day, 23, 59, 59}, 0, -12 * 3600);
  }
  return {number, std::move(name), expires};
}

// The input name and `now` are fixed here; "list.txt" is what the expected texts show before each
// line number.
RunReport Report(std::vector<ExpiringResource> resources = {}, std::vector<LineFailure> failures = {}) {
  return {"list.txt", kNow, std::move(resources), std::move(failures)};
}

// `logged_line` is given with its quotation marks, because the output puts it in as it stands.
LineFailure Failed(int line, std::string logged_line, platform::Error error) {
  return {line, std::move(logged_line), std::move(error)};
}

TEST(PluginOutputTest, DaysAreWholeNumbersFromZeroToAMillion) {
  EXPECT_EQ(ParseDays("0"), 0);
  EXPECT_EQ(ParseDays("30"), 30);
  EXPECT_EQ(ParseDays("1000000"), 1000000);
  // Covers signs, spaces, units, fractions and other bases, then the first number above the limit
  // and one too large for 64 bits.
  for (const char* bad : {"", "-1", "+3", " 3", "3 ", "3d", "1.5", "0x10", "1000001",
                          "99999999999999999999"}) {
    auto parsed = ParseDays(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error().message,
              "not a number of days from 0 to 1000000: \"" + std::string(bad) + "\"");
  }
  EXPECT_TRUE(ValidateThresholds({30, 7}).has_value());
  // Equal thresholds pass, though they leave no number of days for WARNING: anything below 7 is
  // already CRITICAL.
  EXPECT_TRUE(ValidateThresholds({7, 7}).has_value());
  EXPECT_EQ(ValidateThresholds({7, 30}).error().message,
            "the critical threshold (-c 30) is above the warning threshold (-w 7)");
}

// The comparisons are strict, so a resource with exactly as many days left as a threshold falls on
// the milder side: 7 days is WARNING and 30 days is OK.
TEST(PluginOutputTest, ClassifiesByDaysLeftBelowEachThreshold) {
  const Thresholds thresholds{30, 7};
  struct Case {
    Date date;
    ExpiryStatus status;
    State state;
  } cases[] = {
      {{2026, 12, 15}, ExpiryStatus::kExpires, State::kCritical},  // 0 days
      {{2026, 12, 21}, ExpiryStatus::kExpires, State::kCritical},  // 6 days
      {{2026, 12, 22}, ExpiryStatus::kExpires, State::kWarning},   // 7 days
      {{2027, 1, 13}, ExpiryStatus::kExpires, State::kWarning},    // 29 days, over the year's end
      {{2027, 1, 14}, ExpiryStatus::kExpires, State::kOk},         // 30 days
      {{2099, 1, 1}, ExpiryStatus::kExpires, State::kOk},
      // "expired" is critical even dated today or later (the date is in the instant's zone).
      {{2026, 12, 16}, ExpiryStatus::kExpired, State::kCritical},
      {{2000, 1, 1}, ExpiryStatus::kExpired, State::kCritical},
      {{1, 1, 1}, ExpiryStatus::kUnknown, State::kOk},
  };
  for (const Case& c : cases) {
    const ExpiringResource line = Line(1, c.date, "n", c.status);
    EXPECT_EQ(Classify(line, kNow, kToday, thresholds), c.state)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
  // 16 days to the end of December and 14 in January make 30.
  EXPECT_EQ(DaysLeft(Line(1, {2027, 1, 14}, "n", ExpiryStatus::kExpires), kToday), 30);
  EXPECT_EQ(DaysLeft(Line(1, {2026, 12, 10}, "n", ExpiryStatus::kExpired), kToday), -5);
  // Zero thresholds: only what has expired is critical.
  EXPECT_EQ(Classify(Line(1, kToday, "n", ExpiryStatus::kExpires), kNow, kToday, {0, 0}), State::kOk);
}

TEST(PluginOutputTest, SummaryNamesTheSoonestThenPerfdataThenTheLinesBehindTheState) {
  RunReport run = Report({
      Line(12, {2024, 6, 30}, "legacy.example.org", ExpiryStatus::kExpired),
      Line(9, {2027, 1, 5}, "mail|example", ExpiryStatus::kExpires),
      Line(6, {2027, 3, 1}, "www.example.com", ExpiryStatus::kExpires),
      Line(15, {1, 1, 1}, "token", ExpiryStatus::kUnknown),
  });
  PluginOutput out = Evaluate(run, kToday, {30, 7});
  EXPECT_EQ(out.state, State::kCritical);
  EXPECT_EQ(out.text,
            "LAPSEWATCH CRITICAL - legacy.example.org expired 2024-06-30 (list.txt:12)"
            " | days_left=-898;30:;7: ok=2;;;0 warning=1;;;0 critical=1;;;0 failed=0;;;0\n"
            "CRITICAL: legacy.example.org expired 2024-06-30 (list.txt:12)\n"
            "WARNING: mail/example expires 2027-01-05, 21 days left (list.txt:9)\n");

  // A failed line makes an OK run a WARNING and is listed.
  run.resources.erase(run.resources.begin(), run.resources.begin() + 2);
  // The error carries no expiry, so this stays an ordinary failed line: it raises the state to
  // WARNING but is counted under failed, not warning.
  run.failures = {Failed(3, "\"tls\"", {"missing URL"})};
  out = Evaluate(run, kToday, {30, 7});
  EXPECT_EQ(out.state, State::kWarning);
  EXPECT_EQ(out.text,
            "LAPSEWATCH WARNING - www.example.com expires 2027-03-01, 76 days left (list.txt:6)"
            " - 1 line failed | days_left=76;30:;7: ok=2;;;0 warning=0;;;0 critical=0;;;0"
            " failed=1;;;0\n"
            "ERROR: [line 3] \"tls\": missing URL\n");

  // Nothing with a known expiry: no days left to show.
  run.resources.erase(run.resources.begin());
  // With the failed line gone and only the token left, no finding has a day, so days_left becomes
  // U.
  run.failures.clear();
  out = Evaluate(run, kToday, {30, 7});
  EXPECT_EQ(out.state, State::kOk);
  EXPECT_EQ(out.text,
            "LAPSEWATCH OK - 1 resource valid with unknown expiry | days_left=U;30:;7: ok=1;;;0"
            " warning=0;;;0 critical=0;;;0 failed=0;;;0\n");

  run.resources.clear();
  // A failed line without a date cannot be the soonest, so the summary falls back to its text for
  // an empty report.
  run.failures = {Failed(3, "\"x\"", {"garbage"})};
  out = Evaluate(run, kToday, {30, 7});
  EXPECT_EQ(out.state, State::kWarning);
  EXPECT_EQ(out.text,
            "LAPSEWATCH WARNING - no resource in the report - 1 line failed | days_left=U;30:;7:"
            " ok=0;;;0 warning=0;;;0 critical=0;;;0 failed=1;;;0\n"
            "ERROR: [line 3] \"x\": garbage\n");
}

// The timeout changes the state and the summary only; performance data and details still describe
// the lines that were checked. Hence UNKNOWN appears together with warning=1.
TEST(PluginOutputTest, ATimedOutRunIsUnknownUnlessACheckedLineIsCritical) {
  RunOutcome outcome;
  outcome.timed_out = true;
  outcome.timeout_note = "timed out after 50 s, 40 of 1020 lines left unchecked";
  outcome.report = Report({Line(9, {2027, 1, 5}, "mail.example", ExpiryStatus::kExpires)});
  PluginOutput out = Evaluate(outcome, kToday, {30, 7});
  EXPECT_EQ(out.state, State::kUnknown);
  EXPECT_EQ(out.text,
            "LAPSEWATCH UNKNOWN - timed out after 50 s, 40 of 1020 lines left unchecked -"
            " mail.example expires 2027-01-05, 21 days left (list.txt:9) | days_left=21;30:;7:"
            " ok=0;;;0 warning=1;;;0 critical=0;;;0 failed=0;;;0\n"
            "WARNING: mail.example expires 2027-01-05, 21 days left (list.txt:9)\n");

  outcome.report.resources.insert(outcome.report.resources.begin(),
                              Line(12, {2024, 6, 30}, "legacy.example", ExpiryStatus::kExpired));
  // Now one checked line is CRITICAL, which outranks the timeout: the state stays and the note
  // moves behind the summary.
  out = Evaluate(outcome, kToday, {30, 7});
  EXPECT_EQ(out.state, State::kCritical);
  EXPECT_TRUE(out.text.starts_with(
      "LAPSEWATCH CRITICAL - legacy.example expired 2024-06-30 (list.txt:12) -"
      " timed out after 50 s, 40 of 1020 lines left unchecked | days_left=-898;"))
      << out.text;

  // A run that ended in time is evaluated as its report.
  outcome.timed_out = false;
  // timeout_note is still set, so this also shows that the note is ignored unless timed_out is
  // true.
  EXPECT_EQ(Evaluate(outcome, kToday, {30, 7}).text, Evaluate(outcome.report, kToday, {30, 7}).text);
}

// The date in the output comes from the instant in the last field, not from the message text, and
// is 14 days before kToday.
const platform::Error kExpired{
    "Get \"https://old.example/\": tls: failed to verify certificate: x509: certificate has expired"
    " or is not yet valid: current time 2026-12-15T20:39:29Z is after 2026-12-01T20:39:28Z",
    platform::ErrorKind::kExpired, platform::FromCivil({2026, 12, 1, 20, 39, 28}, 0, 0)};

TEST(PluginOutputTest, ALineFailedOnAnExpiredCertificateIsCriticalAndDated) {
  RunReport run = Report({Line(6, {2027, 1, 5}, "www.example.com", ExpiryStatus::kExpires)},
                      {Failed(2, "\"tls https://down.example/\"",
                              {"Get \"https://down.example/\": dial tcp: refused", platform::ErrorKind::kRefused}),
                       Failed(4, "\"tls https://old.example/\"", kExpired)});
  // critical=0 beside a CRITICAL state is intended: the counters cover report lines, while the
  // expired certificate is one of the 2 failed lines. In the details the undated failure comes
  // last although it stands first in the list, because dated findings precede undated ones of the
  // same state.
  PluginOutput out = Evaluate(run, kToday, {30, 7});
  EXPECT_EQ(out.state, State::kCritical);
  EXPECT_EQ(out.text,
            "LAPSEWATCH CRITICAL - \"tls https://old.example/\" certificate expired 2026-12-01"
            " (list.txt:4) - 2 lines failed | days_left=-14;30:;7: ok=0;;;0 warning=1;;;0"
            " critical=0;;;0 failed=2;;;0\n"
            "CRITICAL: \"tls https://old.example/\" certificate expired 2026-12-01 (list.txt:4)\n"
            "WARNING: www.example.com expires 2027-01-05, 21 days left (list.txt:6)\n"
            "ERROR: [line 2] \"tls https://down.example/\": Get \"https://down.example/\": dial tcp:"
            " refused\n");

  // Not yet valid is a failed line like any other; so is an expiry whose date is not known.
  for (platform::ErrorKind kind : {platform::ErrorKind::kNotYetValid, platform::ErrorKind::kExpired}) {
    run.failures[1].error = {"...", kind};
    out = Evaluate(run, kToday, {30, 7});
    EXPECT_EQ(out.state, State::kWarning);
    EXPECT_TRUE(out.text.starts_with("LAPSEWATCH WARNING - www.example.com expires")) << out.text;
  }
}

TEST(PluginOutputTest, TheStatusLineHasNoSemicolonAndTheOutputStaysWithinItsBound) {
  // Holds both characters that the status line must not contain. The long output replaces only the
  // pipe, so the same name reads a,b/c first and a;b/c below.
  RunReport run = Report({Line(1, {2024, 6, 30}, "a;b|c", ExpiryStatus::kExpired)});
  for (int i = 0; i < 1000; ++i) {
    run.failures.push_back(Failed(i + 2, "\"certificate /etc/ssl/missing-" + std::to_string(i) + ".pem\"",
                                  {"open /etc/ssl/missing-" + std::to_string(i) + ".pem: no such file or directory"}));
  }
  PluginOutput out = Evaluate(run, kToday, {30, 7});
  EXPECT_EQ(out.state, State::kCritical);
  const std::string first = out.text.substr(0, out.text.find('\n'));
  EXPECT_EQ(first,
            "LAPSEWATCH CRITICAL - a,b/c expired 2024-06-30 (list.txt:1) - 1000 lines failed |"
            " days_left=-898;30:;7: ok=0;;;0 warning=0;;;0 critical=1;;;0 failed=1000;;;0");
  EXPECT_LE(out.text.size(), 4096u);
  // The lower bound shows that space is not wasted: lines are added until the next one, with 64
  // bytes kept for the closing count, would pass 4096.
  EXPECT_GT(out.text.size(), 3500u);
  // The critical line first, then failed lines whole and in order, then the count of the rest.
  EXPECT_NE(out.text.find("\nCRITICAL: a;b/c expired 2024-06-30 (list.txt:1)\nERROR: [line 2] "),
            std::string::npos);
  // Each line ends with one line feed; the 3 taken off are the status line, the CRITICAL line and
  // the closing count, which leaves the failed lines shown.
  const size_t shown = static_cast<size_t>(std::count(out.text.begin(), out.text.end(), '\n')) - 3;
  EXPECT_TRUE(out.text.ends_with(".pem: no such file or directory\nand " + std::to_string(1000 - shown) +
                                 " more not shown\n"))
      << out.text;

  // A name or a failed line too long for the bound is cut at a character, and marked.
  run.resources[0].Name = std::string(2000, 'n') + "\xc3\xa9";
  run.failures = {Failed(2, "\"x\"", {std::string(3000, 'r')})};
  out = Evaluate(run, kToday, {30, 7});
  EXPECT_LE(out.text.size(), 4096u);
  // The summary may take 1024 bytes, 3 of them for the dots, so 1021 remain. The cut falls on the
  // whole summary, which is why the date and the failure count disappear with the end of the name.
  EXPECT_NE(out.text.find(" - " + std::string(1021, 'n') + "... | days_left="), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("\nERROR: [line 2] \"x\": rrr"), std::string::npos);
  // Each detail is cut to 512 bytes on its own, so both fit and no closing count follows.
  EXPECT_TRUE(out.text.ends_with("rrr...\n")) << out.text;

  EXPECT_EQ(Unknown("open a;b: no such file or directory").text,
            "LAPSEWATCH UNKNOWN - open a,b: no such file or directory\n");
}

TEST(PluginOutputTest, PerfdataFollowsThePluginSyntax) {
  RunReport run = Report({Line(1, {2027, 1, 1}, "a b", ExpiryStatus::kExpires)});
  // The two reports cover both forms of days_left: a number (17 days) and U for an empty report.
  for (const RunReport& r : {run, Report()}) {
    const std::string text = Evaluate(r, kToday, {10, 3}).text;
    const std::string first = text.substr(0, text.find('\n'));
    const size_t pipe = first.find(" | ");
    ASSERT_NE(pipe, std::string::npos) << first;
    // `pipe` is the position of the space before the bar, so the bar itself is one further on.
    EXPECT_EQ(first.find('|'), pipe + 1) << "one pipe only: " << first;
    EXPECT_TRUE(IsPerfdata(first.substr(pipe + 3))) << first;
  }
  // Tests the checker itself; if it accepted anything, the check above would prove nothing.
  for (const char* bad : {"days_left=3;30;7;0;0;0", "a b=1", "x=1;;;0 ", "x=", "'x'y=1", "x=1d", "x=1;3:;;a",
                          "x=1  y=2", ""}) {
    EXPECT_FALSE(IsPerfdata(bad)) << bad;
  }
  EXPECT_TRUE(IsPerfdata("'a b'=1.5ms;@10:20;~:5;0;100 c=U;;;; d=-2;3"));
}

// A line feed in the reason would start the long output, so the text is cut there. No performance
// data follows, and the pipe in the reason must be replaced so that none seems to begin.
TEST(PluginOutputTest, UnknownKeepsTheFirstLineOfTheReason) {
  PluginOutput out = Unknown("open a|b: no such file or directory\nmore");
  EXPECT_EQ(out.state, State::kUnknown);
  EXPECT_EQ(out.text, "LAPSEWATCH UNKNOWN - open a/b: no such file or directory\n");
}

}  // namespace
}  // namespace companions
