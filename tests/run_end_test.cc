// Every run ends on time and leaves nothing behind: a git+ssh line whose server accepts the
// connection and never speaks, or whose git never finishes, fails by the git deadline and the next
// line is reported; a run ended by SIGTERM, SIGINT or SIGHUP, of lapsewatch or of a companion,
// ends everything it started. Processes are found by a marker in their environment, which git and
// ssh inherit, never by their names.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/file.h"
#include "testing/process_marker.h"
#include "testing/run_binary.h"
#include "testing/tcp_listener.h"
#include "testing/temp_dir.h"
#include "testing/time_allowance.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Allowance;
using testing_support::ProcessMarker;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

const std::string kNextCertificate = LAPSEWATCH_SOURCE_DIR "/examples/www.example.com.pem";

class RunEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteScript("never-git/git", "sleep 600 &\nwait\n");  // a git that never finishes
    list_ = dir_.Write("list.txt", "certificate " + StalledLocation() + "\ncertificate " + kNextCertificate + "\n");
  }

  // A server that accepts the connection and never sends a byte: ssh waits for its greeting.
  std::string StalledLocation() const {
    return "git+ssh://git@127.0.0.1:" + std::to_string(stalled_.port()) + "/repo.git#c.pem";
  }

  // The environment of a run with the real git and ssh, or with `git` replaced by one that never
  // finishes; a git deadline of `deadline_ms`, or the real one when it is empty.
  RunOptions Options(const std::string& deadline_ms, bool never_git = false) const {
    RunOptions options;
    options.cwd = dir_.path();
    options.env = {marker_.env(), "HOME=" + dir_.path(), "GIT_CONFIG_NOSYSTEM=1"};
    if (!deadline_ms.empty()) options.env.push_back("LAPSEWATCH_TEST_GIT_DEADLINE_MS=" + deadline_ms);
    if (never_git) options.env.push_back("PATH=" + dir_.path() + "/never-git:" + std::getenv("PATH"));
    return options;
  }

  // Checks the run of the list: line 1 failed by the deadline named `deadline`, line 2 reported,
  // nothing of the run left.
  void ExpectDeadlineRun(const RunResult& run, const std::string& deadline) const {
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(testing_support::StripLogTimes(run.err),
              "ERROR: [line 1] \"certificate " + StalledLocation() + "\": git: no answer within " + deadline + "\n");
    EXPECT_NE(run.out.find("list.txt:2 "), std::string::npos) << run.out;
    EXPECT_TRUE(marker_.AwaitNone(Allowance(1s))) << marker_.Describe();
  }

  TempDir dir_;
  ProcessMarker marker_;
  testing_support::TcpListener stalled_{[this](int, int) { stalled_.SleepFor(10min); }};
  std::string list_;
};

TEST_F(RunEndTest, StalledGitLineFailsByTheDeadlineAndTheNextLineIsReported) {
  for (bool never_git : {false, true}) {
    SCOPED_TRACE(never_git ? "git that never finishes" : "real git and ssh");
    const auto start = std::chrono::steady_clock::now();
    RunResult run = testing_support::RunLapsewatch({"-input", list_}, Options("1500", never_git));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ExpectDeadlineRun(run, "1500 ms");
    EXPECT_GE(elapsed, 1500ms);
    EXPECT_LT(elapsed, 1500ms + Allowance(1s));
  }
  EXPECT_EQ(stalled_.accepted(), 1) << "ssh never reached the server";
}

// The deadline as built, 60 seconds: slow by its nature.
TEST_F(RunEndTest, SlowStalledSshServerEndsAfterTheBuiltInSixtySeconds) {
  const auto start = std::chrono::steady_clock::now();
  RunResult run = testing_support::RunLapsewatch({"-input", list_}, Options(""));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ExpectDeadlineRun(run, "60 s");
  EXPECT_GE(elapsed, 60s);
  EXPECT_LT(elapsed, 60s + Allowance(2s));
}

// Ends `program` by `signal_number` once lapsewatch, git and ssh all run, and checks that the
// program ended by that signal and that nothing of its run is left.
TEST_F(RunEndTest, ASignalEndsTheRunWithEverythingItStarted) {
  const std::string textfile_dir = dir_.path() + "/metrics";
  const std::string metrics = dir_.Write("metrics/lapsewatch.prom", "# the previous run's metrics\n");
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int signal_number;
  } cases[] = {
      {LAPSEWATCH_BINARY, {"-input", list_}, SIGTERM},
      {LAPSEWATCH_BINARY, {"-input", list_}, SIGINT},
      {LAPSEWATCH_BINARY, {"-input", list_}, SIGHUP},
      {LAPSEWATCH_CHECK_BINARY, {"-input", list_}, SIGTERM},
      {LAPSEWATCH_TEXTFILE_BINARY, {"-input", list_, "-output", metrics}, SIGTERM},
      {LAPSEWATCH_TEXTFILE_BINARY, {"-input", list_, "-output", metrics}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + strsignal(c.signal_number));
    RunOptions options = Options("");
    bool all_running = false;
    options.while_running = [&](pid_t pid) {
      // lapsewatch or the companion, git and ssh.
      all_running = marker_.AwaitAtLeast(3, Allowance(10s));
      kill(pid, c.signal_number);
    };
    std::vector<std::string> argv{c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult run = testing_support::RunProgram(argv, options);
    EXPECT_TRUE(all_running) << marker_.Describe();
    EXPECT_EQ(run.end_signal, c.signal_number) << run.exit_status << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(marker_.AwaitNone(Allowance(1s))) << marker_.Describe();
  }
  EXPECT_EQ(platform::ReadFile(metrics).value_or(""), "# the previous run's metrics\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(textfile_dir)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"lapsewatch.prom"});
}

// Run by hand in a terminal, git may use it as with any other command (ssh asking for a key's
// passphrase), and Ctrl-C ends the run. `script` gives the run a terminal of its own.
TEST_F(RunEndTest, GitHasTheTerminalWhileItRuns) {
  if (testing_support::RunProgram({"/usr/bin/script", "-qec", "true", "/dev/null"}).exit_status != 0) {
    GTEST_SKIP() << "script(1) cannot open a pseudo-terminal here";
  }
  dir_.Write("c.pem", platform::ReadFile(kNextCertificate).value_or(""));
  ASSERT_EQ(testing_support::RunProgram({"/bin/tar", "-cf", dir_.path() + "/c.tar", "-C", dir_.path(), "c.pem"}).exit_status, 0);
  // A git that answers only once it has read "yes" from the terminal; read from the background,
  // it would be stopped until the deadline.
  dir_.WriteScript("tty-git/git", "read answer < /dev/tty && [ \"$answer\" = yes ] && exec cat \"$TEST_TAR\"\nexit 1\n");
  const std::string lapsewatch = std::string(LAPSEWATCH_BINARY) + " -input " + list_;
  RunOptions options = Options("3000");
  options.env.push_back("PATH=" + dir_.path() + "/tty-git:" + std::getenv("PATH"));
  options.env.push_back("TEST_TAR=" + dir_.path() + "/c.tar");
  options.stdin_data = "yes\n";
  RunResult answered = testing_support::RunProgram({"/usr/bin/script", "-qec", lapsewatch, "/dev/null"}, options);
  EXPECT_EQ(answered.exit_status, 0) << answered.out;
  EXPECT_NE(answered.out.find("list.txt:1 "), std::string::npos) << answered.out;
  EXPECT_EQ(answered.out.find("ERROR"), std::string::npos) << answered.out;

  // Ctrl-C, typed once git runs, reaches git and ends the run by SIGINT (status 130 from script).
  const auto start = std::chrono::steady_clock::now();
  RunResult interrupted = testing_support::RunProgram(
      {"/bin/sh", "-c", "(sleep 1; printf '\\003'; sleep 5) | /usr/bin/script -qec \"$0\" /dev/null", lapsewatch},
      Options("", /*never_git=*/true));
  EXPECT_EQ(interrupted.exit_status, 130) << interrupted.out;
  EXPECT_LT(std::chrono::steady_clock::now() - start, Allowance(10s));
  EXPECT_EQ(interrupted.out.find("list.txt:2 "), std::string::npos) << interrupted.out;
  EXPECT_TRUE(marker_.AwaitNone(Allowance(1s))) << marker_.Describe();
}

}  // namespace
