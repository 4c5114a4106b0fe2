/*
 * Checks the metric text from two sides: byte for byte against a written-out expectation, and by
 * reading it back with ParseExposition. SampleRun supplies the report for both, with names and
 * logged lines chosen to need escaping. The parser is itself tested last, on texts it has to
 * refuse, since a lenient one would make the read-back tests prove little. Families are looked up
 * by position, so those tests also depend on the order in which RenderMetrics writes them.
 */
#include "companions/exposition.h"

#include <gtest/gtest.h>

#include "companions/tests/exposition_parser.h"

namespace companions {
namespace {

TEST(ExpositionTest, LabelValuesEscapeBackslashQuoteAndLineFeedOnly) {
  // Tab, carriage return and non-ASCII letters have to come through unchanged, while the lone byte
  // 0xFF turns into the three bytes of U+FFFD. The space after each hex escape also ends it: a hex
  // digit in that place would be read as part of the escape.
  struct Case {
    std::string raw, escaped;
  } cases[] = {
      {"www.example.com", "www.example.com"},
      {"", ""},
      {"a\\b", "a\\\\b"},
      {"\"q\"", "\\\"q\\\""},
      {"two\nlines", "two\\nlines"},
      {"tab\there, cr\r, ünï", "tab\there, cr\r, ünï"},
      {"\\n", "\\\\n"},  // a backslash before "n" is not a line feed
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeLabelValue(c.raw), c.escaped) << c.raw;
}

LineFailure Failed(int line, std::string logged_line, platform::Error error) {
  return {line, std::move(logged_line), std::move(error)};
}

RunReport SampleRun() {
  RunReport run;
  run.input = "list.txt";
  run.now = platform::FromCivil({2026, 12, 15, 12, 0, 0}, 0, 0);
  run.resources = {
      {12, "legacy.example.org", platform::FromCivil({2024, 6, 30, 12, 0, 0}, 0, 0)},
      {7, "\"Quote\" \\ Corp, Inc.\n", platform::FromCivil({2027, 1, 5, 12, 0, 0}, 0, 0)},
      {15, "token", {}},
  };
  // Neither error is of the expired kind, so these two lines add nothing to the expiry family.
  run.failures = {Failed(3, "\"tls\"", {"missing URL"}),
                  Failed(9, "\"certificate \\\"a\\\" b.pem\"", {"open a: not found"})};
  return run;
}

// Both resource dates are given at noon and expected at midnight: 1799107200 is 20823 * 86400, the
// start of 2027-01-05.
TEST(ExpositionTest, RendersEveryFamilyWithHelpAndType) {
  EXPECT_EQ(RenderMetrics(SampleRun(), 1765776000),
            "# HELP lapsewatch_resource_expiry_timestamp_seconds Expiry date of a checked"
            " resource, as Unix time of 00:00 UTC on that date.\n"
            "# TYPE lapsewatch_resource_expiry_timestamp_seconds gauge\n"
            "lapsewatch_resource_expiry_timestamp_seconds{input=\"list.txt\",line=\"12\","
            "name=\"legacy.example.org\"} 1719705600\n"
            "lapsewatch_resource_expiry_timestamp_seconds{input=\"list.txt\",line=\"7\","
            // The name escaped as the report writes it, then as a label value.
            "name=\"\\\"Quote\\\" \\\\ Corp, Inc.\\\\n\"} 1799107200\n"
            "# HELP lapsewatch_resource_expiry_unknown A checked resource that is valid with"
            " unknown expiry.\n"
            "# TYPE lapsewatch_resource_expiry_unknown gauge\n"
            "lapsewatch_resource_expiry_unknown{input=\"list.txt\",line=\"15\",name=\"token\"} 1\n"
            "# HELP lapsewatch_line_failed A line of the resource list that could not be checked"
            " in the last run, as logged.\n"
            "# TYPE lapsewatch_line_failed gauge\n"
            // The line as logged, its quotes and escapes included, escaped once more.
            "lapsewatch_line_failed{input=\"list.txt\",line=\"3\",resource=\"\\\"tls\\\"\"} 1\n"
            "lapsewatch_line_failed{input=\"list.txt\",line=\"9\","
            "resource=\"\\\"certificate \\\\\\\"a\\\\\\\" b.pem\\\"\"} 1\n"
            "# HELP lapsewatch_failed_lines Lines of the resource list that could not be checked"
            " in the last run.\n"
            "# TYPE lapsewatch_failed_lines gauge\n"
            "lapsewatch_failed_lines 2\n"
            "# HELP lapsewatch_last_run_timestamp_seconds Unix time at which the last successful"
            " run of lapsewatch ended.\n"
            "# TYPE lapsewatch_last_run_timestamp_seconds gauge\n"
            "lapsewatch_last_run_timestamp_seconds 1765776000\n");
}

TEST(ExpositionTest, OutputReadsBackThroughAStrictParser) {
  // The empty report shows that all five families are written even when three of them have no
  // samples.
  for (const RunReport& run : {SampleRun(), RunReport{}}) {
    auto families = ParseExposition(RenderMetrics(run, 1765776000));
    ASSERT_TRUE(families.has_value()) << families.error().message;
    ASSERT_EQ(families->size(), 5u);
    for (const Family& family : *families) {
      EXPECT_EQ(family.type, "gauge") << family.name;
      EXPECT_FALSE(family.help.empty()) << family.name;
    }
    // The last family is the run's timestamp, which has one sample even for the empty report.
    EXPECT_EQ((*families)[4].samples.at(0).value, 1765776000);
  }
  auto families = ParseExposition(RenderMetrics(SampleRun(), 0));
  ASSERT_TRUE(families.has_value());
  const Sample& quoted = (*families)[0].samples.at(1);
  // Reading back undoes only the label escaping. What remains is the name as the report writes it,
  // where the line feed is still a backslash followed by an n.
  EXPECT_EQ(quoted.labels.at("name"), "\"Quote\" \\ Corp, Inc.\\n");
  EXPECT_EQ(quoted.labels.at("line"), "7");
  const Sample& failed = (*families)[2].samples.at(1);
  // A logged line gets only the label escaping, so reading it back gives exactly the text that
  // SampleRun put in.
  EXPECT_EQ(failed.labels.at("resource"), "\"certificate \\\"a\\\" b.pem\"");
  EXPECT_EQ(failed.labels.at("line"), "9");
}

TEST(ExpositionTest, ALineFailedOnAnExpiredCertificateHasItsExpiryBesideItsFailure) {
  RunReport run;
  // The certificate ends at 20:39:28, so the midnight value expected below also shows that the
  // time of day is dropped.
  run.input = "list.txt";
  platform::Error expired{"Get \"https://old.example/\": tls: failed to verify certificate: ...",
                         platform::ErrorKind::kExpired, platform::FromCivil({2026, 12, 1, 20, 39, 28}, 0, 0)};
  run.failures = {
      Failed(4, "\"tls https://old.example/\"", expired),
      // Not yet valid: a failed line without an expiry.
      Failed(5, "\"tls https://new.example/\"", {"...", platform::ErrorKind::kNotYetValid}),
  };
  auto families = ParseExposition(RenderMetrics(run, 0));
  ASSERT_TRUE(families.has_value()) << families.error().message;
  ASSERT_EQ((*families)[0].samples.size(), 1u);
  const Sample& expiry = (*families)[0].samples[0];
  EXPECT_EQ(expiry.labels, (std::map<std::string, std::string>{
                               {"input", "list.txt"}, {"line", "4"}, {"name", "\"tls https://old.example/\""}}));
  EXPECT_EQ(expiry.value, 1796083200);  // 2026-12-01 00:00 UTC
  EXPECT_EQ((*families)[2].samples.size(), 2u);
  EXPECT_EQ((*families)[3].samples.at(0).value, 2);
}

// Each text breaks the one rule named beside it, and the last has a metric name that starts with a
// digit. A series is its name with its labels, which is why a bare m given twice is refused.
TEST(ExpositionTest, TheParserRefusesWhatACollectorWouldRefuse) {
  for (const char* bad : {
           "m 1",                              // no final line feed
           "m{a=\"x\\t\"} 1\n",                // unknown escape
           "m{a=\"x\"\"} 1\n",                 // stray quote
           "m{a=\"1\",a=\"2\"} 1\n",           // label twice
           "m 1\nm 2\n",                       // series twice
           "m 1\nn 1\nm{a=\"b\"} 1\n",         // family split
           "m  1\n",                           // two spaces
           "m one\n",                          // bad value
           "# TYPE m gauge\n# TYPE m gauge\n",  // TYPE twice
           "m 1\n# TYPE m gauge\n",            // TYPE after samples
           "\nm 1\n",                          // blank line
           "m{a=\"\xff\"} 1\n",                // not UTF-8
           "1m 1\n",
       }) {
    EXPECT_FALSE(ParseExposition(bad).has_value()) << bad;
  }
  // The counterpart that has to pass: a plain comment, the three permitted escapes in one value, a
  // comma after the last label, an infinite value and a trailing timestamp.
  EXPECT_TRUE(ParseExposition("# plain comment\nm{a=\"\\\\\\n\\\"\",} -Inf 123\n").has_value());
}

}  // namespace
}  // namespace companions
