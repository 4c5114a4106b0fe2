#include "contrib/run_merge.h"

#include <gtest/gtest.h>

namespace contrib {
namespace {

RunReport Part(const std::string& report, const std::string& log) { return ReadRun(report, log); }

TEST(RunMergeTest, OrdersByDateThenLineAndNamesTheList) {
  // Each part is in lapsewatch's own order: by instant, unknown expiry last.
  std::vector<RunReport> parts;
  parts.push_back(Part("-:9   2026-05-05 late in the day, expires 1 week from now\n"
                       "-:3   2027-01-01 c, expires 1 year from now\n"
                       "-:7   0001-01-01 u7, valid with unknown expiry\n",
                       "2026/01/01 10:00:00 ERROR: [line 8] \"tls x\": refused\n"));
  parts.push_back(Part("-:12  2024-06-30 old, expired 2 years ago\n"
                       "-:4   2026-05-05 early in the day, expires 1 week from now\n"
                       "-:2   0001-01-01 u2, valid with unknown expiry\n",
                       "2026/01/01 10:00:00 ERROR: [line 1] \"tls y\": refused\n"
                       "2026/01/01 10:00:01 ERROR: [line 10] \"tls z\": refused\n"));
  const RunReport merged = MergeReports(std::move(parts), "my list.txt");
  EXPECT_EQ(merged.input, "my list.txt");
  std::vector<std::string> order;
  for (const ReportLine& line : merged.lines) {
    order.push_back(line.input + ":" + std::to_string(line.line) + " " + line.name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "my list.txt:12 old", "my list.txt:4 early in the day",
                       "my list.txt:9 late in the day", "my list.txt:3 c", "my list.txt:2 u2",
                       "my list.txt:7 u7"}));
  EXPECT_EQ(merged.log.line_errors,
            (std::vector<std::string>{"ERROR: [line 1] \"tls y\": refused",
                                      "ERROR: [line 8] \"tls x\": refused",
                                      "ERROR: [line 10] \"tls z\": refused"}));
}

}  // namespace
}  // namespace contrib
