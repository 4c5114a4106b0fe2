// The command line as users meet it: standard actions, option errors, exit statuses and streams.
#include <gtest/gtest.h>

#include "help.h"
#include "testing/options_listing.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::kOptionsListing;
using testing_support::RunLapsewatch;
using testing_support::RunOptions;
using testing_support::StripLogTimes;
using testing_support::TempDir;

std::string Usage() {
  return std::string("Usage of ") + LAPSEWATCH_BINARY + ":\n" + kOptionsListing + "\n" +
         std::string(HelpText()) + "\n";
}

TEST(CommandLine, HelpGoesToStandardErrorAndExitsZero) {
  TempDir dir;  // no list here: the help must come before the list is opened
  for (auto args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"-help"}, {"-help=true"}, {"-h", "-v"}, {"-input", "x", "-h"}}) {
    const auto r = RunLapsewatch(args, {.cwd = dir.path()});
    EXPECT_EQ(r.exit_status, 0) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Usage()) << args[0];
  }
}

TEST(CommandLine, VersionGoesToStandardError) {
  TempDir dir;
  for (auto args : std::vector<std::vector<std::string>>{{"-v"}, {"--version"}, {"-version=1"}}) {
    const auto r = RunLapsewatch(args, {.cwd = dir.path()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "1.2.0\n");
  }
}

TEST(CommandLine, BadOptionsPrintMessageAndUsageAndExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-input"}, "flag needs an argument: -input"},
      {{"-x"}, "flag provided but not defined: -x"},
      {{"---h"}, "bad flag syntax: ---h"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-help=yes"}, "invalid boolean value \"yes\" for -help: parse error"},
      {{"-v", "-input"}, "flag needs an argument: -input"},
  };
  for (const Case& c : cases) {
    const auto r = RunLapsewatch(c.args);
    EXPECT_EQ(r.exit_status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + "\n" + Usage());
  }
}

TEST(CommandLine, LeftOverArgumentsAreIgnored) {
  TempDir dir;
  dir.Write("lapsewatch.txt", "# nothing\n");
  // "extra" ends parsing: the -h after it is not an option, and the default list is read.
  for (auto args : std::vector<std::vector<std::string>>{
           {"-input", "lapsewatch.txt", "extra", "-h"}, {"other.txt"}, {"--", "-h"}, {"-help=false"}}) {
    const auto r = RunLapsewatch(args, {.cwd = dir.path()});
    EXPECT_EQ(r.exit_status, 0) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(CommandLine, MissingListPrintsUsageThenFatalLog) {
  TempDir dir;
  const auto r = RunLapsewatch({}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(StripLogTimes(r.err), Usage() + "open lapsewatch.txt: no such file or directory\n");

  // "-input -h" names a list called "-h": no help.
  const auto dash = RunLapsewatch({"-input", "-h"}, {.cwd = dir.path()});
  EXPECT_EQ(dash.exit_status, 1);
  EXPECT_EQ(StripLogTimes(dash.err), Usage() + "open -h: no such file or directory\n");
}

TEST(CommandLine, DirectoryAsListIsAFatalReadError) {
  TempDir dir;
  const auto r = RunLapsewatch({"-input", dir.path()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(StripLogTimes(r.err), "read " + dir.path() + ": is a directory\n");
}

TEST(CommandLine, ProgramPathInUsageIsArgvZero) {
  TempDir dir;
  const auto r = testing_support::RunProgram({"/bin/bash", "-c", "exec -a ./x \"$0\" -h", LAPSEWATCH_BINARY},
                                             {.cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(r.err.starts_with("Usage of ./x:\n  -config string\n")) << r.err;
}

}  // namespace
