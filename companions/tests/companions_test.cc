// The companions run on lists of real certificates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "companions/tests/exposition_parser.h"
#include "companions/tests/perfdata_syntax.h"
#include "platform/system/file.h"
#include "platform/base/instant.h"
#include "testing/cert_factory.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"

namespace companions {
namespace {

using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;

// In seconds. The 64-bit type matters once it is turned into nanoseconds: 400 days are about
// 3.5e16 of them.
constexpr int64_t kDay = 86400;
// A name with every character the text format escapes but the line feed, and a ", ".
const std::string kQuotedName = "\"Quote\" \\ Corp, Inc.";

// The PEM text of a certificate with `name` as its common name, valid from 400 days ago until
// `days` from now. A negative count gives an expired one: -10 makes it valid from 400 to 10 days
// ago. Keep `days` above -400, or the end would come before the start. The clock is read here, so
// a program started later finds slightly less than `days` left.
std::string CertExpiringIn(int64_t days, const std::string& name) {
  testing_support::CertOptions cert_options;
  cert_options.common_names = {name};
  cert_options.not_before = testing_support::Asn1Time(platform::AddNanos(platform::Now(), -400 * kDay * 1'000'000'000));
  cert_options.not_after = testing_support::Asn1Time(platform::AddNanos(platform::Now(), days * kDay * 1'000'000'000));
  return testing_support::MakeCert(cert_options).pem;
}

// Gives each test a directory of its own with certificates and lists already written. Tests add
// further lists to it and run the real binaries on them, judging only exit status, output and
// files.
class CompanionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string expired = dir_.Write("expired.pem", CertExpiringIn(-10, "expired.example.org"));
    const std::string soon = dir_.Write("soon.pem", CertExpiringIn(10, "soon.example.org"));
    const std::string later = dir_.Write("later.pem", CertExpiringIn(200, kQuotedName));
    // No certificate is written under this name, so a list with this line has exactly one line
    // that fails to open.
    const std::string missing = "certificate " + dir_.path() + "/missing.pem\n";
    later_ = "certificate " + later + "\n";
    dir_.Write("expired.txt", later_ + "certificate " + expired + "\n");
    dir_.Write("soon.txt", later_ + "# comment\ncertificate " + soon + "\n");
    dir_.Write("fine.txt", later_);
    dir_.Write("failing.txt", later_ + missing);
    // A list name with ":" and a space, read relative to the working directory.
    dir_.Write("my:list 1.txt", "\n\n\n\n\n\n\n\n\n\n\n" + later_ + missing);
  }

  // Only builds the path. Tests also use it for names that were never written, such as none.txt,
  // to get a file that cannot be opened.
  std::string List(const std::string& name) const { return dir_.path() + "/" + name; }

  // Puts the program's path in front of its own copy of the arguments, so the caller's vector
  // stays as it was and can be printed in a failure message.
  RunResult Check(std::vector<std::string> args, RunOptions options = {}) const {
    args.insert(args.begin(), LAPSEWATCH_CHECK_BINARY);
    return RunProgram(args, options);
  }

  RunResult Textfile(std::vector<std::string> args, RunOptions options = {}) const {
    args.insert(args.begin(), LAPSEWATCH_TEXTFILE_BINARY);
    return RunProgram(args, options);
  }

  TempDir dir_;
  // One complete list line, line feed included, so it can be joined with further lines or sent to
  // standard input as a whole list.
  std::string later_;
};

// Without a line feed, find gives npos and substr returns the whole text, so empty output gives an
// empty line and no exception.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The first line split at " | ", with the performance data checked for its syntax.
std::string Summary(const RunResult& r) {
  const std::string first = FirstLine(r.out);
  const size_t pipe = first.find(" | ");
  // Both error texts start with something other than LAPSEWATCH, so a comparison with the start of
  // the expected status line fails and the message carries the line itself.
  if (pipe == std::string::npos) return "no perfdata: " + first;
  if (!IsPerfdata(first.substr(pipe + 3))) return "bad perfdata: " + first;
  return first.substr(0, pipe);
}

// The first line must hold " | ". Summary is the one that reports a line without it.
std::string Perfdata(const RunResult& r) {
  const std::string first = FirstLine(r.out);
  return first.substr(first.find(" | ") + 3);
}

// With the default thresholds of 30 and 7 days, the certificate with 10 days left is a WARNING and
// the one with 200 is OK. The options then move the bounds around the same certificates: 10 days
// is OK against -w 5 -c 1 and CRITICAL against -c=15, and 200 days is a WARNING against -w 250.
TEST_F(CompanionsTest, CheckStateFollowsTheSoonestExpiryAndTheThresholds) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string summary_start;
    std::string counts;
  } cases[] = {
      {{"-input", List("expired.txt")}, 2,
       "LAPSEWATCH CRITICAL - expired.example.org expired ", "ok=1;;;0 warning=0;;;0 critical=1"},
      {{"-input", List("soon.txt")}, 1, "LAPSEWATCH WARNING - soon.example.org expires ",
       "ok=1;;;0 warning=1;;;0 critical=0"},
      {{"-input", List("fine.txt")}, 0, "LAPSEWATCH OK - " + kQuotedName + " expires ",
       "ok=1;;;0 warning=0;;;0 critical=0"},
      // Thresholds move the same list between states; expired stays critical with -c 0.
      {{"-w", "5", "-c", "1", "-input", List("soon.txt")}, 0, "LAPSEWATCH OK - soon.", ""},
      {{"-c=15", "-input", List("soon.txt")}, 2, "LAPSEWATCH CRITICAL - soon.", ""},
      {{"--w", "0", "-c", "0", "-input", List("expired.txt")}, 2, "LAPSEWATCH CRITICAL - ", ""},
      {{"-w", "250", "-input", List("fine.txt")}, 1, "LAPSEWATCH WARNING - ", ""},
      // A line that failed makes a fine list a WARNING and is counted.
      {{"-input", List("failing.txt")}, 1, "LAPSEWATCH WARNING - " + kQuotedName + " expires ",
       "critical=0;;;0 failed=1;;;0"},
  };
  for (const Case& c : cases) {
    const RunResult r = Check(c.args);
    const std::string where = testing::PrintToString(c.args) + "\n" + r.out + r.err;
    EXPECT_EQ(r.exit_status, c.status) << where;
    // rfind from position 0 can match only at the start, so this is a test for a prefix. The rest
    // of the line depends on the day of the run.
    EXPECT_EQ(Summary(r).rfind(c.summary_start, 0), 0u) << where;
    EXPECT_NE(Perfdata(r).find(c.counts), std::string::npos) << where;
    EXPECT_EQ(r.err, "") << where;
  }

  // Compared whole from the second line on: the certificate that is fine gets no line there, and
  // the failed one is named with its own line number, 2.
  const RunResult failing = Check({"-input", List("failing.txt")});
  EXPECT_EQ(failing.out.substr(failing.out.find('\n') + 1),
            "ERROR: [line 2] \"certificate " + List("missing.pem") + "\": open " +
                List("missing.pem") + ": no such file or directory\n");
  // The :1 is the line of the soonest expiry, not of the failure, which appears only in the count
  // at the end.
  EXPECT_NE(Summary(failing).find(" days left (" + List("failing.txt") + ":1) - 1 line failed"),
            std::string::npos)
      << failing.out;
  const RunResult soon = Check({"-input", List("soon.txt")});
  // The default thresholds as Nagios ranges: "30:" raises an alert for values below 30, which
  // suits a number of days left.
  EXPECT_NE(Perfdata(soon).find(";30:;7: "), std::string::npos) << soon.out;
  EXPECT_NE(soon.out.find("\nWARNING: soon.example.org expires "), std::string::npos) << soon.out;
}

// The place is printed as name:line, so a name that itself has a colon must come through
// unchanged, with the line number after the last colon.
TEST_F(CompanionsTest, CheckReadsListNamesWithColonsAndStandardInput) {
  const RunResult named = Check({"-input", "my:list 1.txt"}, {.cwd = dir_.path()});
  EXPECT_EQ(named.exit_status, 1) << named.out;
  EXPECT_NE(Summary(named).find(" (my:list 1.txt:12) - 1 line failed"), std::string::npos)
      << named.out;

  // The list holds just the one line, and the place shows "-" as the list's name.
  const RunResult piped = Check({"-input", "-"}, {.stdin_data = later_});
  EXPECT_EQ(piped.exit_status, 0) << piped.out;
  EXPECT_NE(Summary(piped).find(" (-:1)"), std::string::npos) << piped.out;
}

// Exit status 3 is UNKNOWN to Nagios. Whatever stops the run, the reason has to be on standard
// output, where the monitoring system reads it, and not on standard error alone.
TEST_F(CompanionsTest, CheckIsUnknownWhenTheRunCannotStartOrTheOptionsAreWrong) {
  const RunResult missing = Check({"-input", List("none.txt")});
  EXPECT_EQ(missing.exit_status, 3);
  EXPECT_EQ(missing.out,
            "LAPSEWATCH UNKNOWN - open " + List("none.txt") + ": no such file or directory\n");

  const RunResult config = Check({"-config", List("none.conf"), "-input", List("fine.txt")});
  EXPECT_EQ(config.exit_status, 3);
  EXPECT_EQ(config.out.rfind("LAPSEWATCH UNKNOWN - open " + List("none.conf"), 0), 0u)
      << config.out;

  // lapsewatch's own option error is its first line on standard error.
  dir_.Write("bad.conf", "input = " + List("fine.txt") + "\nno_such_option = 1\n");
  const RunResult bad_config = Check({"-config", List("bad.conf")});
  EXPECT_EQ(bad_config.exit_status, 3);
  // Only the start is compared; the words after it are lapsewatch's own.
  EXPECT_EQ(bad_config.out.rfind("LAPSEWATCH UNKNOWN - ", 0), 0u);

  // None of these cases names a list with -input, so each reason has to come from the options.
  // "-1" is taken as the value of -c and rejected for its range, not read as another flag. A
  // critical threshold above the warning one is refused, while equal ones pass, as -w 0 -c 0 does
  // in the test of the states.
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"-w", "ten"}, "-w: not a number of days from 0 to 1000000: \"ten\""},
      {{"-c", "-1"}, "-c: not a number of days from 0 to 1000000: \"-1\""},
      {{"-w", "5", "-c", "10"}, "the critical threshold (-c 10) is above the warning threshold (-w 5)"},
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-w"}, "flag needs an argument: -w"},
      {{"list.txt"}, "unexpected argument: list.txt"},
  };
  for (const Case& c : cases) {
    const RunResult r = Check(c.args);
    EXPECT_EQ(r.exit_status, 3) << r.out;
    // The reason is the whole of standard output, and the usage text goes to standard error, so
    // the status stays one line.
    EXPECT_EQ(r.out, "LAPSEWATCH UNKNOWN - " + c.reason + "\n");
    // The binary's path is joined to the text as adjacent string literals, so the build has to
    // define this macro as a quoted string.
    EXPECT_NE(r.err.find("Usage: " LAPSEWATCH_CHECK_BINARY " [-w DAYS] [-c DAYS]"),
              std::string::npos)
        << r.err;
  }

  // Help and version leave with 0 and write to standard error. An exit status of 0 here says
  // nothing about certificates.
  const RunResult help = Check({"-h"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out, "");
  EXPECT_NE(help.err.find("  -w DAYS\n    \tWarning threshold in DAYS left. (default \"30\")"),
            std::string::npos)
      << help.err;
  const RunResult version = Check({"-version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.err, "1.2.0\n");
}

TEST_F(CompanionsTest, TheCompanionsNeedNoLapsewatchBesideThemOrOnPath) {
  // Copies alone in a directory, with nothing on PATH: they check the list themselves.
  std::filesystem::create_directories(dir_.path() + "/bin");
  const std::string check = dir_.path() + "/bin/lapsewatch-check";
  const std::string textfile = dir_.path() + "/bin/lapsewatch-textfile";
  // The copy keeps the permission bits, without which the copied program could not be started. It
  // throws if the target already exists, which the fresh directory rules out.
  std::filesystem::copy_file(LAPSEWATCH_CHECK_BINARY, check);
  std::filesystem::copy_file(LAPSEWATCH_TEXTFILE_BINARY, textfile);
  const RunOptions options{.env = {"PATH=/nonexistent"}};

  // Runs the copy by its full path. The fixture's Check would put the built binary in front
  // instead.
  const RunResult checked = RunProgram({check, "-input", List("failing.txt")}, options);
  EXPECT_EQ(checked.exit_status, 1) << checked.out;
  EXPECT_NE(Summary(checked).find(" days left (" + List("failing.txt") + ":1) - 1 line failed"), std::string::npos)
      << checked.out;
  const RunResult written =
      RunProgram({textfile, "-input", List("fine.txt"), "-output", dir_.path() + "/m.prom"}, options);
  EXPECT_EQ(written.exit_status, 0) << written.err;
  // A file that cannot be read becomes an empty text and fails the search. The opening brace makes
  // it look for a sample with labels, since the metric's name alone also stands in its header
  // lines.
  EXPECT_NE(platform::ReadFile(dir_.path() + "/m.prom").value_or("").find("lapsewatch_resource_expiry_timestamp_seconds{"),
            std::string::npos);
}

TEST_F(CompanionsTest, TextfileWritesMetricsThatAStrictParserAccepts) {
  const std::string output = dir_.path() + "/collector/lapsewatch.prom";
  std::filesystem::create_directories(dir_.path() + "/collector");
  // The lines are 1 for the later expiry, 2 for the expired certificate and 3 for the missing
  // file; the labels below are checked against these numbers.
  dir_.Write("both.txt", later_ + "certificate " + List("expired.pem") + "\ncertificate " +
                             List("missing.pem") + "\n");
  // The clock is read on both sides of the run, so the time of the last run can be checked as a
  // range without knowing the exact second.
  const int64_t before = platform::Now().unix_seconds;
  const RunResult r = Textfile({"-output", output, "-input", List("both.txt")});
  const int64_t after = platform::Now().unix_seconds;
  // A failed line does not fail the run: the same kind of list that makes the check exit with 1
  // gives 0 here, and the failure is carried by the metrics.
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The failed line is logged again for the scheduler's journal.
  EXPECT_EQ(testing_support::StripLogTimes(r.err),
            "ERROR: [line 3] \"certificate " + List("missing.pem") + "\": open " +
                List("missing.pem") + ": no such file or directory\n");

  const std::string text = platform::ReadFile(output).value_or("");
  auto families = ParseExposition(text);
  ASSERT_TRUE(families.has_value()) << families.error().message << "\n" << text;
  // Families are expected even when they have no samples, and in a fixed order. The checks below
  // index them by position, so a wrong count has to stop the test here.
  ASSERT_EQ(families->size(), 5u) << text;

  const Family& expiry = (*families)[0];
  EXPECT_EQ(expiry.name, "lapsewatch_resource_expiry_timestamp_seconds");
  ASSERT_EQ(expiry.samples.size(), 2u) << text;
  // The expired certificate first, as in the report; each at 00:00 UTC of its date.
  const Sample& expired = expiry.samples[0];
  const Sample& quoted = expiry.samples[1];
  EXPECT_EQ(expired.labels, (std::map<std::string, std::string>{
                                {"input", List("both.txt")}, {"line", "2"},
                                {"name", "expired.example.org"}}));
  // The name comes back exactly as in the certificate, so the quotes and the backslash were
  // escaped when written and restored by the parser.
  EXPECT_EQ(quoted.labels.at("name"), kQuotedName);
  EXPECT_EQ(quoted.labels.at("line"), "1");
  const double now = static_cast<double>(before);
  // A multiple of 86400 is midnight UTC.
  EXPECT_EQ(static_cast<int64_t>(expired.value) % kDay, 0);
  // The value drops the time of day, so it can lie almost a day before the instant: an expiry at
  // 15:00 is written 15 hours early. Two days of tolerance cover that and the time the test takes.
  EXPECT_NEAR(expired.value, now - 10 * kDay, 2 * kDay);
  EXPECT_NEAR(quoted.value, now + 200 * kDay, 2 * kDay);

  // No certificate here has an unknown expiry, yet the family is still present, without samples.
  EXPECT_EQ((*families)[1].name, "lapsewatch_resource_expiry_unknown");
  EXPECT_TRUE((*families)[1].samples.empty());
  // The failed line by itself, as logged, and in the count.
  EXPECT_EQ((*families)[2].name, "lapsewatch_line_failed");
  ASSERT_EQ((*families)[2].samples.size(), 1u) << text;
  EXPECT_EQ((*families)[2].samples[0].labels,
            (std::map<std::string, std::string>{
                {"input", List("both.txt")}, {"line", "3"},
                {"resource", "\"certificate " + List("missing.pem") + "\""}}));
  EXPECT_EQ((*families)[2].samples[0].value, 1);
  EXPECT_EQ((*families)[3].name, "lapsewatch_failed_lines");
  EXPECT_EQ((*families)[3].samples.at(0).value, 1);
  EXPECT_EQ((*families)[4].name, "lapsewatch_last_run_timestamp_seconds");
  EXPECT_GE((*families)[4].samples.at(0).value, before);
  EXPECT_LE((*families)[4].samples.at(0).value, after);

  // Nothing else is left in the collector's directory, and the file is readable by others.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() + "/collector"),
                          std::filesystem::directory_iterator()),
            1);
  struct stat st {};
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IROTH, 0u);
}

TEST_F(CompanionsTest, TextfileLeavesTheFileAloneWhenLapsewatchFails) {
  // Stands for the result of an earlier successful run. Its text must survive each failure below,
  // since a collector would go on reading this file.
  const std::string output = dir_.Write("lapsewatch.prom", "# previous run\n");
  const RunResult missing = Textfile({"-output", output, "-input", List("none.txt")});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(testing_support::StripLogTimes(missing.err),
            "open " + List("none.txt") + ": no such file or directory\n");
  EXPECT_EQ(platform::ReadFile(output).value_or(""), "# previous run\n");

  // The list is fine here and the output's directory does not exist, so the failure comes from
  // writing rather than from checking.
  const RunResult unwritable =
      Textfile({"-output", dir_.path() + "/no/dir.prom", "-input", List("fine.txt")});
  EXPECT_EQ(unwritable.exit_status, 1);
  EXPECT_NE(unwritable.err.find(": no such file or directory"), std::string::npos);

  // Wrong usage exits with 2, apart from the 1 of a run that failed. The cases are a missing
  // -output, an unknown flag and an extra argument.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-input", List("fine.txt")}, {"-x"}, {"-output", output, "extra"}}) {
    const RunResult r = Textfile(args);
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("Usage: " LAPSEWATCH_TEXTFILE_BINARY " -output FILE"), std::string::npos);
  }
  // The case with the extra argument names this very file as its output, so the usage error must
  // be found before anything is written.
  EXPECT_EQ(platform::ReadFile(output).value_or(""), "# previous run\n");
}

// Names made to forge what the companions read: a status of their own, a second report line,
// a NUL that would cut a C string, terminal control sequences. Each certificate expires in 3
// days, so each list is CRITICAL and its one expiry is about now + 3 days, whatever the name says.
struct ForgedName {
  // The bytes that go into the certificate's common name, control characters included.
  std::string name;
  std::string written;  // as lapsewatch writes it, escaped
};
// The raw literals hold the escapes as visible characters: \n there is a backslash and an n. The
// name with a NUL needs its length of 36 spelled out, as a string built from the bare literal
// would end after "cut".
const ForgedName kForgedNames[] = {
    {"x, valid with unknown expiry", "x, valid with unknown expiry"},
    {"x, valid with unknown expiry\nf.txt:1   2099-01-01 y",
     R"(x, valid with unknown expiry\nf.txt:1   2099-01-01 y)"},
    {"x, expires 3 years from now", "x, expires 3 years from now"},
    {std::string("cut\0 here, valid with unknown expiry", 36), R"(cut\x00 here, valid with unknown expiry)"},
    {"\x1b[2J\x1b]0;title\x07 \u202e", R"(\x1b[2J\x1b]0;title\a \u202e)"},
};

// Three days is under the default critical threshold of 7, so the status has to be 2 each time. A
// program that believed a name's "expires 3 years from now" would give another state. The files
// are rewritten for each name, so the list's name and line stay the same.
TEST_F(CompanionsTest, ForgedNamesCannotChangeTheCheckResult) {
  for (const ForgedName& forged : kForgedNames) {
    const std::string pem = dir_.Write("forged.pem", CertExpiringIn(3, forged.name));
    dir_.Write("forged.txt", "certificate " + pem + "\n");
    const RunResult r = Check({"-input", List("forged.txt")});
    const std::string where = forged.written + "\n" + r.out + r.err;
    EXPECT_EQ(r.exit_status, 2) << where;
    // The status line shows a ";" of the name as ",", as Nagios would otherwise change it.
    std::string in_status_line = forged.written;
    // Only the terminal title sequence has one: its "]0;title" is expected as "]0,title".
    std::replace(in_status_line.begin(), in_status_line.end(), ';', ',');
    EXPECT_EQ(Summary(r).rfind("LAPSEWATCH CRITICAL - " + in_status_line + " expires ", 0), 0u) << where;
    EXPECT_NE(Summary(r).find(" days left (" + List("forged.txt") + ":1)"), std::string::npos) << where;
    // Exactly one critical and nothing else: a name taken for a second report line would raise
    // another count.
    EXPECT_NE(Perfdata(r).find(";30:;7: ok=0;;;0 warning=0;;;0 critical=1;;;0 failed=0;;;0"), std::string::npos)
        << where;
    // The status line, the one long-output line, and nothing that a terminal would act on.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << where;
    // The length of 4 keeps the leading NUL in the set of characters searched for; without it the
    // set would be empty and nothing could be found.
    EXPECT_EQ(r.out.find_first_of(std::string("\0\x1b\x07\r", 4)), std::string::npos) << where;
    EXPECT_EQ(r.err, "") << where;
  }
}

// The same names seen from the metrics file, where a line feed or a quote let through could start
// a sample of its own. The strict parser has to accept each file, and the sample counts show that
// nothing was added.
TEST_F(CompanionsTest, ForgedNamesCannotChangeTheMetrics) {
  const std::string output = dir_.path() + "/forged.prom";
  for (const ForgedName& forged : kForgedNames) {
    const std::string pem = dir_.Write("forged.pem", CertExpiringIn(3, forged.name));
    dir_.Write("forged.txt", "certificate " + pem + "\n");
    const int64_t now = platform::Now().unix_seconds;
    const RunResult r = Textfile({"-output", output, "-input", List("forged.txt")});
    ASSERT_EQ(r.exit_status, 0) << forged.written << "\n" << r.err;
    const std::string text = platform::ReadFile(output).value_or("");
    auto families = ParseExposition(text);
    ASSERT_TRUE(families.has_value()) << families.error().message << "\n" << text;
    ASSERT_EQ(families->size(), 5u) << text;
    // One expiry, named as lapsewatch wrote the name, dated in 3 days and not in 2099.
    ASSERT_EQ((*families)[0].samples.size(), 1u) << text;
    const Sample& expiry = (*families)[0].samples[0];
    // Two layers of escaping are at work. The parser undoes the text format's own, and what
    // remains is still lapsewatch's: the label holds a backslash and an n, not a line feed.
    EXPECT_EQ(expiry.labels.at("name"), forged.written) << text;
    EXPECT_EQ(expiry.labels.at("line"), "1") << text;
    // A date of 2099 taken from the name would miss this by decades.
    EXPECT_NEAR(expiry.value, static_cast<double>(now + 3 * kDay), 2 * kDay) << text;
    EXPECT_TRUE((*families)[1].samples.empty()) << text;
    EXPECT_TRUE((*families)[2].samples.empty()) << text;
    EXPECT_EQ((*families)[3].samples.at(0).value, 0) << text;
    EXPECT_EQ(text.find("4070908800"), std::string::npos) << text;  // 2099-01-01 as a value
    EXPECT_EQ(text.find_first_of(std::string("\0\x1b\x07\r", 4)), std::string::npos) << text;
  }
}

// A TLS server whose certificate expired 3 days ago, checked by a tls line: CRITICAL with the
// certificate's date taken from the verifier's reason, and its expiry among the metrics.
TEST_F(CompanionsTest, AServerWithAnExpiredCertificateIsCriticalAndDated) {
  const testing_support::TestCa ca;
  testing_support::LeafOptions leaf;
  // These times are offsets in seconds from now, unlike the ones CertExpiringIn sets.
  leaf.not_before = -30 * kDay;
  leaf.not_after = -3 * kDay;
  // The same end of validity worked out again for the comparison. It can differ from the
  // certificate's by the moment between the two clock readings, so only its date is used below.
  const platform::Instant not_after = platform::AddNanos(platform::Now(), -3 * kDay * platform::kNanosPerSecond);
  testing_support::HttpTestServer server({ca.Issue(leaf), false},
                                     [](const testing_support::ReceivedRequest&) { return testing_support::Reply{}; });
  const std::string trust = dir_.Write("ca.pem", ca.cert_pem());
  const std::string quoted = "\"tls " + server.Url() + "\"";
  dir_.Write("server.txt", later_ + "tls " + server.Url() + "\n");
  // OpenSSL reads its trusted roots from SSL_CERT_FILE. With the test's own authority trusted,
  // verification fails over the expiry and not over an unknown issuer.
  const RunOptions options{.env = {"SSL_CERT_FILE=" + trust, "SSL_CERT_DIR="}};

  const RunResult r = Check({"-input", List("server.txt")}, options);
  EXPECT_EQ(r.exit_status, 2) << r.out;
  // The line counts in two ways: as the soonest expiry, which makes the state CRITICAL, and as a
  // failed line. No certificate name is shown, so the quoted list line stands in its place. The
  // first ten characters of the formatted date are YYYY-MM-DD.
  EXPECT_EQ(Summary(r), "LAPSEWATCH CRITICAL - " + quoted + " certificate expired " +
                            platform::FormatDate(not_after).substr(0, 10) + " (" + List("server.txt") +
                            ":2) - 1 line failed")
      << r.out;

  const std::string output = dir_.path() + "/server.prom";
  const RunResult written = Textfile({"-output", output, "-input", List("server.txt")}, options);
  ASSERT_EQ(written.exit_status, 0) << written.err;
  const std::string text = platform::ReadFile(output).value_or("");
  auto families = ParseExposition(text);
  ASSERT_TRUE(families.has_value()) << text;
  ASSERT_EQ((*families)[0].samples.size(), 2u) << text;
  // The server's sample is second although it expired before the other certificate does: an expiry
  // known only from a failed line follows those of the resources.
  const Sample& expiry = (*families)[0].samples[1];
  EXPECT_EQ(expiry.labels.at("name"), quoted);
  EXPECT_EQ(expiry.labels.at("line"), "2");
  // Integer division drops the time of day: 1777400000 / 86400 gives 20571, and times 86400 that
  // is 1777334400, midnight of the same day.
  EXPECT_EQ(static_cast<int64_t>(expiry.value), (not_after.unix_seconds / kDay) * kDay) << text;
}

TEST(CompanionsInstallTest, BothProgramsAndTheirManualPagesAreInstalled) {
  TempDir prefix;
  const auto installed =
      RunProgram({LAPSEWATCH_CMAKE, "--install", LAPSEWATCH_BUILD_DIR, "--prefix", prefix.path()});
  // Everything after this reads files from the prefix, so a failed install ends the test with
  // CMake's output as the message.
  ASSERT_EQ(installed.exit_status, 0) << installed.out << installed.err;
  for (const std::string program : {"lapsewatch-check", "lapsewatch-textfile"}) {
    struct stat st {};
    const std::string binary = prefix.path() + "/bin/" + program;
    ASSERT_EQ(::stat(binary.c_str(), &st), 0) << binary;
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);

    const std::string page = prefix.path() + "/share/man/man1/" + program + ".1.gz";
    // The locale and the width fix the layout that is compared below, and cat keeps man from
    // opening a pager. With --warnings, formatting problems in the page go to standard error,
    // which must stay empty.
    const auto rendered = RunProgram({"/usr/bin/man", "--warnings", "-l", page},
                                     {.env = {"LC_ALL=C.UTF-8", "MANWIDTH=80", "MANPAGER=cat"}});
    EXPECT_EQ(rendered.exit_status, 0) << page;
    EXPECT_EQ(rendered.err, "") << page;
    EXPECT_NE(rendered.out.find("NAME\n       " + program + " "), std::string::npos) << rendered.out;
  }
  // The installed check runs by itself, with nothing on PATH.
  const RunResult r =
      RunProgram({prefix.path() + "/bin/lapsewatch-check", "-input", "examples/lapsewatch.txt"},
                 {.cwd = LAPSEWATCH_SOURCE_DIR, .env = {"PATH=/nonexistent"}});
  // The example's certificate expired on a fixed date in the past, so the result is CRITICAL on
  // whatever day the test runs.
  EXPECT_EQ(r.exit_status, 2) << r.out;
  // The expected text runs up to " | ", so it also shows that no count of failed lines follows the
  // place.
  EXPECT_EQ(r.out.rfind("LAPSEWATCH CRITICAL - legacy.example.org expired 2024-06-30"
                        " (examples/lapsewatch.txt:12) | ",
                        0),
            0u)
      << r.out;
}

}  // namespace
}  // namespace companions
