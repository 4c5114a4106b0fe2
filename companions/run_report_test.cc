#include "companions/run_report.h"

#include <gtest/gtest.h>

namespace companions {
namespace {

const platform::Instant kNow = platform::FromCivil({2026, 4, 28, 12, 0, 0}, 0, 0);

platform::Instant At(int64_t year, int month, int day, int hour, int32_t offset = 0) {
  return platform::FromCivil({year, month, day, hour, 0, 0}, 0, offset);
}

LineOutcome Resource(int line, std::string name, platform::Instant expires) {
  return ExpiringResource{line, std::move(name), expires};
}

LineOutcome Failed(int line, std::string reason) {
  return std::unexpected(LineFailure{line, "\"tls x\"", {std::move(reason)}});
}

TEST(RunReportTest, OrdersByTheDateShownThenByLine) {
  std::vector<LineOutcome> outcomes;
  outcomes.push_back(Failed(10, "refused"));
  outcomes.push_back(Resource(2, "u2", {}));
  outcomes.push_back(Resource(3, "c", At(2027, 4, 1, 0)));
  // Of one date, the later instant on the lower line comes first.
  outcomes.push_back(Resource(4, "late in the day", At(2026, 5, 5, 22)));
  outcomes.push_back(Resource(7, "u7", {}));
  outcomes.push_back(Failed(8, "refused"));
  outcomes.push_back(Resource(9, "early in the day", At(2026, 5, 5, 1)));
  // The date of its own zone: 2026-05-06 there, although the instant is on the 5th in UTC.
  outcomes.push_back(Resource(11, "east", At(2026, 5, 6, 1, 5 * 3600)));
  outcomes.push_back(Failed(1, "refused"));
  outcomes.push_back(Resource(12, "old", At(2024, 6, 30, 0)));
  // Beyond what a report's four-digit year shows, still a date like any other.
  outcomes.push_back(Resource(13, "far", At(12000, 1, 1, 0)));
  const RunReport report = ReportOf("list.txt", std::move(outcomes), kNow);

  EXPECT_EQ(report.input, "list.txt");
  EXPECT_EQ(report.now, kNow);
  std::vector<std::string> order;
  for (const ExpiringResource& r : report.resources) order.push_back(std::to_string(r.Line) + " " + r.Name);
  EXPECT_EQ(order, (std::vector<std::string>{"12 old", "4 late in the day", "9 early in the day", "11 east",
                                             "3 c", "13 far", "2 u2", "7 u7"}));
  std::vector<int> failed;
  for (const LineFailure& f : report.failures) failed.push_back(f.line);
  EXPECT_EQ(failed, (std::vector<int>{1, 8, 10}));
  EXPECT_EQ(report.failures[0].LogMessage(), "ERROR: [line 1] \"tls x\": refused");
}

}  // namespace
}  // namespace companions
