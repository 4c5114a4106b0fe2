#include "platform/system/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system/child_groups.h"
#include "testing/process_marker.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/time_allowance.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_support::Allowance;
using testing_support::ProcessMarker;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Far more than any test writes, except where a test is about the limit.
const ByteLimit kNoLimitHere{64 << 20, "64 MiB"};
// Far longer than any test takes, except where a test is about the time limit.
const TimeLimit kLongEnough{std::chrono::minutes(5), "5 min"};

// Runs a /bin/sh script; "$@" holds `args`.
Result<ProcessOutput> Sh(const std::string& script, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"-c", script, "sh"});
  return RunProcess("/bin/sh", args, kNoLimitHere, kLongEnough);
}

// True when this process has no child left, waited for or not.
bool NoChildren() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(ProcessTest, PassesArgumentsVerbatimAndCapturesOutput) {
  auto out = Sh(R"(for a in "$@"; do printf '[%s]' "$a"; done; printf 'err' >&2)",
                {"plain", "", "two words", "-x", "$HOME", "'q'"});
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->standard_output, "[plain][][two words][-x][$HOME]['q']");
  EXPECT_EQ(out->standard_error, "err");
  EXPECT_EQ(out->standard_error_omitted, 0u);
}

TEST(ProcessTest, StandardInputIsTheNullDevice) {
  auto out = Sh("readlink /proc/self/fd/0; cat; echo end");
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->standard_output, "/dev/null\nend\n");
}

TEST(ProcessTest, EndOtherThanSuccessIsAnErrorAndTheChildIsReaped) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"echo partial; exit 3", "exit status 3"},
      {"exit 255", "exit status 255"},
      {"echo partial; kill -KILL $$", "signal: killed"},
      {"kill -TERM $$", "signal: terminated"},
      {"kill -SEGV $$", "signal: segmentation fault"},
      {"kill -ABRT $$", "signal: aborted"},
  };
  for (const Case& c : cases) {
    auto out = Sh(c.script);
    ASSERT_FALSE(out.has_value()) << c.script;
    EXPECT_EQ(out.error().message, c.error) << c.script;
    EXPECT_TRUE(NoChildren()) << c.script;
  }
}

TEST(ProcessTest, LargeOutputOnBothStreamsDoesNotBlock) {
  // Standard error well past the pipe's capacity is written first, then 3 MB of output: a
  // runner that read one stream after the other would never return.
  auto out = Sh(
      "head -c 40000 /dev/zero | tr '\\0' A >&2;"
      "head -c 100000 /dev/zero | tr '\\0' B >&2;"
      "head -c 40000 /dev/zero | tr '\\0' C >&2;"
      "head -c 3000000 /dev/zero | tr '\\0' o");
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->standard_output, std::string(3000000, 'o'));
  EXPECT_EQ(out->standard_error, std::string(kStderrKeep, 'A') + std::string(kStderrKeep, 'C'));
  EXPECT_EQ(out->standard_error_omitted, 180000 - 2 * kStderrKeep);
  EXPECT_TRUE(NoChildren());
}

TEST(ProcessTest, OutputOverTheLimitEndsTheChildAtOnce) {
  const ByteLimit limit{1 << 20, "1 MiB"};
  const auto sh = [&](const std::string& script) {
    return RunProcess("/bin/sh", {"-c", script}, limit, kLongEnough);
  };
  auto exact = sh("head -c 1048576 /dev/zero");
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_EQ(exact->standard_output.size(), 1048576u);

  // Endless output, output that goes on with SIGPIPE ignored, and a child that wrote one byte
  // too many and then waits: none is read further or waited for to its own end.
  for (const char* script : {"exec cat /dev/zero", "trap '' PIPE; while :; do cat /dev/zero; done",
                             "head -c 1048577 /dev/zero; exec sleep 600"}) {
    const auto start = std::chrono::steady_clock::now();
    auto out = sh(script);
    ASSERT_FALSE(out.has_value()) << script;
    EXPECT_EQ(out.error().message, "/bin/sh: standard output larger than 1 MiB") << script;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << script;
    EXPECT_TRUE(NoChildren()) << script;
  }
}

TEST(ProcessTest, ArgumentsWithANulByteAreRefusedBeforeAnythingRuns) {
  TempDir dir;
  const std::string ran = dir.path() + "/ran";
  const std::vector<std::string> args = {"-c", "touch \"$1\"", "sh", ran, std::string("a\0b", 3)};
  auto out = RunProcess("/bin/sh", args, kNoLimitHere, kLongEnough);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, R"(exec: "/bin/sh": argument 5 holds a NUL byte)");
  auto to_end = RunProcessToEnd("/bin/sh", args);
  ASSERT_FALSE(to_end.has_value());
  EXPECT_EQ(to_end.error().message, R"(exec: "/bin/sh": argument 5 holds a NUL byte)");
  EXPECT_FALSE(std::filesystem::exists(ran));

  auto name = RunProcess(std::string("/bin/sh\0x", 9), {}, kNoLimitHere, kLongEnough);
  ASSERT_FALSE(name.has_value());
  EXPECT_EQ(name.error().message, R"(exec: "/bin/sh\x00x": name holds a NUL byte)");
  EXPECT_TRUE(NoChildren());
}

TEST(ProcessTest, NoDescriptorLeaksIntoTheChild) {
  // Opened the careless way, without O_CLOEXEC, and placed well away from ls's own descriptor.
  int plain = open("/dev/null", O_RDONLY);
  ASSERT_GE(plain, 0);
  ASSERT_EQ(dup2(plain, 57), 57);
  auto out = RunProcess("/bin/ls", {"/proc/self/fd"}, kNoLimitHere, kLongEnough);
  close(57);
  close(plain);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  // 0 to 2, and 3 for the directory that ls itself is listing.
  EXPECT_EQ(out->standard_output, "0\n1\n2\n3\n");
}

TEST(ProcessTest, LooksTheProgramUpOnPath) {
  TempDir dir;
  dir.WriteScript("empty/sub/git", "echo nested");  // not on PATH itself
  dir.Write("plain/git", "not executable");
  std::filesystem::create_directories(dir.path() + "/isdir/git");
  dir.WriteScript("bin/git", "echo found \"$@\"");
  dir.WriteScript("later/git", "echo later");
  ScopedEnv path("PATH", dir.path() + "/empty:" + dir.path() + "/plain:" + dir.path() +
                             "/isdir:" + dir.path() + "/bin:" + dir.path() + "/later");
  auto found = LookPath("git");
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(*found, dir.path() + "/bin/git");
  auto out = RunProcess("git", {"archive"}, kNoLimitHere, kLongEnough);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->standard_output, "found archive\n");
}

TEST(ProcessTest, LookupFailures) {
  TempDir dir;
  dir.WriteScript("git", "echo here");  // in the working directory below
  dir.WriteScript("rel/git", "echo here");
  std::filesystem::create_directories(dir.path() + "/none");
  dir.WriteScript("abs/git", "echo absolute");
  ScopedCwd cwd(dir.path());
  const std::string none = dir.path() + "/none";
  const std::string not_found = R"(exec: "git": executable file not found in $PATH)";
  const std::string relative = R"(exec: "git": cannot run executable found relative to current directory)";
  struct Case {
    std::optional<std::string> path;
    std::string error;  // empty: found at abs/git
  } cases[] = {
      {none, not_found},
      {std::nullopt, not_found},
      {"", not_found},
      {".", relative},
      {"rel", relative},
      {none + ":", relative},  // a trailing empty entry is the working directory
      {":" + none, relative},
      {none + "::" + none, relative},
      // A relative entry is passed over when an absolute one finds the program too.
      {".:" + dir.path() + "/abs", ""},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.path);
    auto found = RunProcess("git", {}, kNoLimitHere, kLongEnough);
    if (c.error.empty()) {
      ASSERT_TRUE(found.has_value()) << found.error().message;
      EXPECT_EQ(found->standard_output, "absolute\n");
    } else {
      ASSERT_FALSE(found.has_value()) << c.path.value_or("(unset)");
      EXPECT_EQ(found.error().message, c.error) << c.path.value_or("(unset)");
    }
  }
}

TEST(ProcessTest, ProgramThatCannotStart) {
  TempDir dir;
  std::string bad = dir.Write("bad", std::string("\x7f" "ELF not really", 15));
  std::filesystem::permissions(bad, std::filesystem::perms::owner_all);
  auto out = RunProcess(bad, {}, kNoLimitHere, kLongEnough);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "fork/exec " + bad + ": exec format error");

  auto missing = RunProcess(dir.path() + "/missing", {}, kNoLimitHere, kLongEnough);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "exec: \"" + dir.path() + "/missing\": no such file or directory");
}

TEST(ProcessTest, RunToEndKeepsWhatAFailingChildWroteAndHowItEnded) {
  // 100 KiB of standard error: more than RunProcess keeps, all of it kept here.
  const std::string script =
      "head -c 102400 /dev/zero | tr '\\0' x >&2; echo out; printf 'last\\n' >&2; exit 3";
  auto failed = RunProcessToEnd("/bin/sh", {"-c", script});
  ASSERT_TRUE(failed.has_value()) << failed.error().message;
  EXPECT_EQ(failed->exit_status, 3);
  EXPECT_EQ(failed->ended_by, "");
  EXPECT_EQ(failed->output.standard_output, "out\n");
  EXPECT_EQ(failed->output.standard_error, std::string(102400, 'x') + "last\n");
  EXPECT_EQ(failed->output.standard_error_omitted, 0u);

  auto killed = RunProcessToEnd("/bin/sh", {"-c", "kill -KILL $$"});
  ASSERT_TRUE(killed.has_value()) << killed.error().message;
  EXPECT_EQ(killed->exit_status, -1);
  EXPECT_EQ(killed->ended_by, "signal: killed");

  auto missing = RunProcessToEnd("/nonexistent/program", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "exec: \"/nonexistent/program\": no such file or directory");
  EXPECT_TRUE(NoChildren());
}

// The runner's children carry the marker, and so does all they start: the marker goes into this
// process's environment for the scope of a test.
class MarkedProcessTest : public ::testing::Test {
 protected:
  ProcessMarker marker_;
  ScopedEnv marked_{marker_.env().substr(0, marker_.env().find('=')),
                    marker_.env().substr(marker_.env().find('=') + 1)};
};

TEST_F(MarkedProcessTest, TheTimeLimitEndsTheChildWithEverythingItStarted) {
  const TimeLimit limit{300ms, "300 ms"};
  // Silent for ever; with its output closed; with a background child holding its output.
  for (const char* script : {"exec sleep 600", "exec >&- 2>&-; sleep 600", "sleep 600 & sleep 600 & wait"}) {
    SCOPED_TRACE(script);
    const auto start = std::chrono::steady_clock::now();
    auto out = RunProcess("/bin/sh", {"-c", script}, kNoLimitHere, limit);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "/bin/sh: no answer within 300 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + Allowance(500ms));
    EXPECT_TRUE(marker_.AwaitNone(Allowance(500ms))) << marker_.Describe();
    EXPECT_TRUE(NoChildren());
  }
}

TEST_F(MarkedProcessTest, WhatTheChildLeftRunningEndsWithIt) {
  // The child ends at once; its background child would hold the output open for ten minutes.
  auto out = RunProcess("/bin/sh", {"-c", "sleep 600 & echo done"}, kNoLimitHere, kLongEnough);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->standard_output, "done\n");
  EXPECT_TRUE(marker_.AwaitNone(Allowance(500ms))) << marker_.Describe();

  // A process that left the group holds the output pipe: the runner reads on for a moment only.
  const auto start = std::chrono::steady_clock::now();
  auto escaped = RunProcess("/bin/sh", {"-c", "setsid sleep 600 & echo done"}, kNoLimitHere, kLongEnough);
  ASSERT_TRUE(escaped.has_value()) << escaped.error().message;
  EXPECT_EQ(escaped->standard_output, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, kStopGrace + Allowance(1s));
}

// The end of every group, for a process that then ends without waiting for the threads that
// run its children: they are gone at once, and nothing starts after it. Run in a process
// of its own, which it leaves with a thread held in the runner.
TEST_F(MarkedProcessTest, EndingEveryGroupLeavesNothingAndStartsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [this] {
    std::thread([] { (void)RunProcess("/bin/sh", {"-c", "sleep 600 & sleep 600"}, kNoLimitHere, kLongEnough); })
        .detach();
    if (!marker_.AwaitAtLeast(3, Allowance(5s))) {
      std::fprintf(stderr, "not started: %s\n", marker_.Describe().c_str());
      std::_Exit(1);
    }
    EndEveryChildGroup();
    // The leader has ended; the rest of its group was sent SIGKILL with it.
    if (!marker_.AwaitNone(Allowance(200ms))) {
      std::fprintf(stderr, "left: %s\n", marker_.Describe().c_str());
      std::_Exit(1);
    }
    auto later = RunProcess("/bin/true", {}, kNoLimitHere, kLongEnough);
    if (later || later.error().message != "fork/exec /bin/true: the run is ending") {
      std::fprintf(stderr, "started after the end\n");
      std::_Exit(1);
    }
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(marker_.AwaitNone(Allowance(500ms))) << marker_.Describe();
}

TEST_F(MarkedProcessTest, RunToEndWritesStandardInputAndKeepsItsDeadline) {
  const std::string big(3'000'000, 'i');
  RunToEndOptions options;
  options.standard_input = big;
  auto copied = RunProcessToEnd("/bin/sh", {"-c", "wc -c"}, options);
  ASSERT_TRUE(copied.has_value()) << copied.error().message;
  EXPECT_EQ(copied->output.standard_output, "3000000\n");
  EXPECT_FALSE(copied->timed_out);

  // A child that reads none of it: no SIGPIPE ends this process, the child's status is kept.
  auto unread = RunProcessToEnd("/bin/sh", {"-c", "exit 4"}, options);
  ASSERT_TRUE(unread.has_value()) << unread.error().message;
  EXPECT_EQ(unread->exit_status, 4);

  // At the deadline SIGTERM comes first, so a child can end its own children; one that ignores
  // it is killed after the grace.
  struct Case {
    const char* script;
    const char* ended_by;
    std::chrono::milliseconds at_most;
  } cases[] = {
      {"trap 'exit 7' TERM; sleep 600 & wait", "", 300ms},
      {"trap '' TERM; sleep 600 & wait", "signal: killed", 300ms + kStopGrace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    RunToEndOptions timed;
    timed.deadline = std::chrono::steady_clock::now() + 300ms;
    const auto start = std::chrono::steady_clock::now();
    auto end = RunProcessToEnd("/bin/sh", {"-c", c.script}, timed);
    ASSERT_TRUE(end.has_value()) << end.error().message;
    EXPECT_TRUE(end->timed_out);
    EXPECT_EQ(end->ended_by, c.ended_by);
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.at_most + Allowance(500ms));
    EXPECT_TRUE(marker_.AwaitNone(Allowance(500ms))) << marker_.Describe();
  }
}

}  // namespace
}  // namespace platform
