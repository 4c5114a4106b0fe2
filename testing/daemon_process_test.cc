/*
 * Runs real shell scripts and programs under DaemonProcess and checks how they end, how they fail,
 * and what a caller is told about it. The cleanup tests start a script that scatters processes,
 * wait until the marker counts them all, end the owner in some way, and wait for the count to
 * reach none. The failure tests look for the reason inside the error message, and the last test
 * covers the log tail by itself.
 */
#include "testing/daemon_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "testing/process_marker.h"
#include "testing/temp_dir.h"

namespace testing_support {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A daemon that leaves processes in every place one can hide: a child, a child in a session of
// its own, an orphan whose parent has gone; it shuts down on SIGTERM.
constexpr const char* kSpreadingDaemon =
    "trap 'exit 0' TERM\n"
    "sleep 300 &\n"
    "setsid sleep 300 &\n"
    "sh -c 'sleep 300 &'\n"
    "sleep 300 &\n"
    "wait\n";

TEST(DaemonProcessTest, NothingItStartedOutlivesIt) {
  struct Case {
    const char* how;
    bool kill_keeper;  // the owner dies abruptly instead of stopping the daemon
  };
  for (const Case c : {Case{"stopped", false}, Case{"keeper killed", true}}) {
    TempDir dir;
    // The marker's variable goes into the daemon's environment, which child processes inherit, so
    // even the sleep in another session carries it.
    ProcessMarker marker;
    const std::string script = dir.WriteScript("daemon", kSpreadingDaemon);
    auto daemon = DaemonProcess::Start({.argv = {"/bin/sh", script},
                                        .log_path = dir.path() + "/log",
                                        .environment = {"PATH=/usr/bin:/bin", marker.env()}});
    ASSERT_TRUE(daemon) << daemon.error().message;
    // The shell and its four sleeps.
    ASSERT_TRUE(marker.AwaitAtLeast(5, seconds(10))) << c.how << "\n" << marker.Describe();
    // SIGKILL cannot be caught, so the keeper gets no chance to clean up before the reset below.
    if (c.kill_keeper) ::kill((*daemon)->keeper(), SIGKILL);
    // The arrow reaches the unique_ptr inside the result, so this destroys the DaemonProcess and
    // leaves an empty pointer.
    daemon->reset();
    EXPECT_TRUE(marker.AwaitNone(seconds(5))) << c.how << "\n" << marker.Describe();
  }
}

TEST(DaemonProcessTest, NothingOutlivesATestProcessThatDies) {
  TempDir dir;
  ProcessMarker marker;
  const std::string script = dir.WriteScript("daemon", kSpreadingDaemon);
  const pid_t test_process = ::fork();
  ASSERT_GE(test_process, 0);
  // The child reports through its exit status, because a gtest failure recorded in its copy of
  // memory would never reach the parent.
  if (test_process == 0) {
    auto daemon = DaemonProcess::Start({.argv = {"/bin/sh", script},
                                        .log_path = dir.path() + "/log",
                                        .environment = {"PATH=/usr/bin:/bin", marker.env()}});
    // Ends at once, as a crash would: no destructor stops the daemon.
    ::_exit(daemon && marker.AwaitAtLeast(5, seconds(10)) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(test_process, &status, 0);
  // Without this check a daemon that never ran would pass the next line, as there would be no
  // process to find.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the daemon did not start";
  EXPECT_TRUE(marker.AwaitNone(seconds(5))) << marker.Describe();
}

TEST(DaemonProcessTest, AwaitPortsEndsWithTheDaemonsReason) {
  TempDir dir;
  const std::string script = dir.WriteScript("daemon", "echo 'no such option: --listen'\nexit 3");
  auto daemon = DaemonProcess::Start({.argv = {"/bin/sh", script}, .log_path = dir.path() + "/log"});
  ASSERT_TRUE(daemon) << daemon.error().message;
  const auto begin = std::chrono::steady_clock::now();
  // The script opens no port and exits at once, so the wait has nothing to gain from its full 30
  // seconds.
  auto listening = (*daemon)->AwaitPorts({1}, seconds(30));
  ASSERT_FALSE(listening);
  // Ten seconds is well below the timeout of 30, so passing shows that the exit ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, seconds(10));
  EXPECT_NE(listening.error().message.find("exit status 3"), std::string::npos) << listening.error().message;
  EXPECT_NE(listening.error().message.find("no such option: --listen"), std::string::npos)
      << listening.error().message;
}

TEST(DaemonProcessTest, AProgramThatCannotStartFailsTheStart) {
  TempDir dir;
  struct Case {
    DaemonCommand command;
    const char* reason;
  };
  const Case cases[] = {
      {{.argv = {dir.path() + "/missing"}, .log_path = dir.path() + "/log"}, "exec: no such file or directory"},
      {{.argv = {"/bin/true"}, .log_path = dir.path() + "/log", .user = "no-such-user-here"}, "no user"},
      {{.argv = {"/bin/true"}, .log_path = dir.path() + "/log", .working_directory = dir.path() + "/none"},
       "enter the working directory: no such file or directory"},
  };
  for (const Case& c : cases) {
    auto daemon = DaemonProcess::Start(c.command);
    ASSERT_FALSE(daemon) << c.reason;
    EXPECT_NE(daemon.error().message.find(c.reason), std::string::npos) << daemon.error().message;
  }
}

TEST(DaemonProcessTest, FileTailReadsOnlyTheEnd) {
  TempDir dir;
  // "last words\n" is 11 bytes long, so a limit of 11 cuts exactly before it and the dots mark the
  // cut. The small file's 10 bytes fit in 100 and come back without dots; a missing file gives an
  // empty string.
  const std::string big = dir.Write("big.log", std::string(1 << 20, 'x') + "last words\n");
  const std::string small = dir.Write("small.log", "all of it\n");
  EXPECT_EQ(FileTail(big, 11), "...last words\n");
  EXPECT_EQ(FileTail(small, 100), "all of it\n");
  EXPECT_EQ(FileTail(dir.path() + "/missing.log", 100), "");
}

}  // namespace
}  // namespace testing_support
