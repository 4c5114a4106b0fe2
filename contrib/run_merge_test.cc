/*
 * Builds line outcomes by hand, has ReportOf turn them into a report, and compares the lines,
 * their order and the errors with what is expected. No lapsewatch process runs, since ReportOf
 * itself writes each resource as a report line and reads it back. Both tests pass a clock that
 * stays at kNow, so relative texts such as "1 week from now" come out the same on whatever day the
 * tests run.
 */
#include "contrib/run_merge.h"

#include <gtest/gtest.h>

namespace contrib {
namespace {

// Noon, so that two hours of one date fall on different sides of a week: 5 May 01:00 is 6 days 13
// hours away ("6 days"), 22:00 is 7 days 10 hours away ("1 week").
const platform::Instant kNow = platform::FromCivil({2026, 4, 28, 12, 0, 0}, 0, 0);

platform::Instant At(int64_t year, int month, int day, int hour) {
  return platform::FromCivil({year, month, day, hour, 0, 0}, 0, 0);
}

// An empty instant, given as {}, makes a resource that is reported as valid with unknown expiry.
LineOutcome Resource(int line, std::string name, platform::Instant expires) {
  return ExpiringResource{line, std::move(name), expires};
}

// The bracketed number matters: OrderReport parses it back out of the message to sort the errors.
LineOutcome Failed(int line, std::string reason) {
  return platform::Fail("ERROR: [line " + std::to_string(line) + "] \"tls x\": " + reason);
}

TEST(RunMergeTest, OrdersByDateThenLineAndNamesTheList) {
  std::vector<LineOutcome> outcomes;
  outcomes.push_back(Failed(1, "refused"));
  outcomes.push_back(Resource(2, "u2", {}));
  outcomes.push_back(Resource(3, "c", At(2027, 4, 1, 0)));
  // Of one date, the later instant on the lower line comes first.
  outcomes.push_back(Resource(4, "late in the day", At(2026, 5, 5, 22)));
  outcomes.push_back(Resource(7, "u7", {}));
  // The raw escape byte must reach the log text as the four visible characters \x1b.
  outcomes.push_back(Failed(8, "refused\x1b[2J"));
  outcomes.push_back(Resource(9, "early in the day", At(2026, 5, 5, 1)));
  outcomes.push_back(Failed(10, "refused"));
  outcomes.push_back(Resource(12, "old\nline", At(2024, 6, 30, 0)));
  const RunReport report = ReportOf("my:1   2026-01-01 list.txt", std::move(outcomes), [] { return kNow; });

  EXPECT_EQ(report.input, "my:1   2026-01-01 list.txt");
  std::vector<std::string> order;
  for (const ReportLine& line : report.lines) {
    order.push_back(line.input + ":" + std::to_string(line.line) + " " + line.name + ", " + line.status_text);
  }
  // Names and statuses as lapsewatch writes them: escaped, relative to the report's time.
  const std::string list = "my:1   2026-01-01 list.txt";
  EXPECT_EQ(order, (std::vector<std::string>{
                       list + ":12 old\\nline, expired 2 years ago",
                       list + ":4 late in the day, expires 1 week from now",
                       list + ":9 early in the day, expires 6 days from now",
                       list + ":3 c, expires 11 months from now",
                       list + ":2 u2, valid with unknown expiry",
                       list + ":7 u7, valid with unknown expiry"}));
  EXPECT_EQ(report.lines[0].date, (Date{2024, 6, 30}));
  EXPECT_TRUE(report.unreadable_lines.empty());
  // As lapsewatch's log shows them: by line, the reason escaped.
  EXPECT_EQ(report.log.line_errors,
            (std::vector<std::string>{"ERROR: [line 1] \"tls x\": refused",
                                      "ERROR: [line 8] \"tls x\": refused\\x1b[2J",
                                      "ERROR: [line 10] \"tls x\": refused"}));
}

TEST(RunMergeTest, AResourceWhoseReportLineDoesNotReadBackIsKeptAsWritten) {
  std::vector<LineOutcome> outcomes;
  // A five-digit year can be written but does not read back as a report line, so this resource
  // goes to unreadable_lines.
  outcomes.push_back(Resource(5, "far", At(12000, 1, 1, 0)));
  outcomes.push_back(Resource(6, "near", At(2026, 5, 1, 0)));
  const RunReport report = ReportOf("list.txt", std::move(outcomes), [] { return kNow; });
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_EQ(report.lines[0].name, "near");
  // The text keeps the "-" it was written with, because the list's name is put only on lines that
  // read back.
  EXPECT_EQ(report.unreadable_lines, (std::vector<std::string>{"-:5   12000-01-01 far, expires a long while from now"}));
}

}  // namespace
}  // namespace contrib
