// Output that cannot be delivered is a failed run: a report or a status line written to a full
// device, a metrics file on a full file system. A reader that closes the pipe early is not a
// fault worth a log line: by default SIGPIPE ends the program silently; with SIGPIPE ignored (as
// systemd's services have it) the program ends without a log line, with its failure status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/system/file.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::StripLogTimes;
using testing_support::TempDir;

const std::vector<std::string> kExampleList = {"-input", "examples/lapsewatch.txt"};

std::vector<std::string> With(std::string program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::move(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

struct Ended {
  int exit_status = -1;
  int end_signal = 0;
  std::string err;
};

// Runs `argv` in the source directory with standard output a pipe whose reader is already gone,
// SIGPIPE at its default action or ignored, and standard error in a file.
Ended RunIntoClosedPipe(const std::vector<std::string>& argv, bool ignore_sigpipe, const TempDir& dir) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  ::close(fds[0]);
  const std::string err_path = dir.path() + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, LAPSEWATCH_SOURCE_DIR);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (!ignore_sigpipe) sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // An ignored disposition is what the child inherits; the test process ignores SIGPIPE anyway.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& arg : copy) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  if (spawned != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  Ended ended;
  ended.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ended.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  ended.err = platform::ReadFile(err_path).value_or("?");
  return ended;
}

TEST(OutputDeliveryTest, AReportOrStatusLineThatCannotBeWrittenIsAFailure) {
  struct Case {
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {With(LAPSEWATCH_BINARY, kExampleList), 1},
      {With(LAPSEWATCH_CHECK_BINARY, kExampleList), 3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" > /dev/full", "sh"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const RunResult r = RunProgram(argv, {.cwd = LAPSEWATCH_SOURCE_DIR});
    EXPECT_EQ(r.exit_status, c.status) << c.argv[0] << "\n" << r.err;
    EXPECT_EQ(StripLogTimes(r.err), "write /dev/stdout: no space left on device\n") << c.argv[0];
  }
}

TEST(OutputDeliveryTest, AReaderThatClosedThePipeEndsTheRunWithoutALogLine) {
  TempDir dir;
  struct Case {
    std::vector<std::string> argv;
    int status_when_ignored;
  } cases[] = {
      {With(LAPSEWATCH_BINARY, kExampleList), 1},
      {With(LAPSEWATCH_CHECK_BINARY, kExampleList), 3},
  };
  for (const Case& c : cases) {
    const Ended by_default = RunIntoClosedPipe(c.argv, false, dir);
    EXPECT_EQ(by_default.end_signal, SIGPIPE) << c.argv[0] << " " << by_default.exit_status;
    EXPECT_EQ(by_default.err, "") << c.argv[0];

    const Ended ignored = RunIntoClosedPipe(c.argv, true, dir);
    EXPECT_EQ(ignored.end_signal, 0) << c.argv[0];
    EXPECT_EQ(ignored.exit_status, c.status_when_ignored) << c.argv[0];
    EXPECT_EQ(ignored.err, "") << c.argv[0];
  }
}

TEST(OutputDeliveryTest, MetricsThatDoNotFitTheFileSystemLeaveThePreviousFile) {
  TempDir dir;
  // Enough lines for metrics larger than the one page of the file system below.
  std::string list;
  for (int i = 0; i < 80; ++i) list += "certificate examples/www.example.com.pem\n";
  dir.Write("list.txt", list);
  const std::string full = dir.path() + "/full";
  ::mkdir(full.c_str(), 0755);
  // A file system of its own, one page large, in a mount namespace of the run's own.
  const RunResult r = RunProgram(
      {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
       "mount -t tmpfs -o size=4k lapsewatch-test \"$1\" && printf '# previous\\n' > \"$1/lapsewatch.prom\" "
       "&& \"$2\" -output \"$1/lapsewatch.prom\" -input \"$3\"; status=$?; "
       "cat \"$1/lapsewatch.prom\"; ls -A \"$1\"; exit $status",
       "sh", full, LAPSEWATCH_TEXTFILE_BINARY, dir.path() + "/list.txt"},
      {.cwd = LAPSEWATCH_SOURCE_DIR});
  EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
  EXPECT_NE(StripLogTimes(r.err).find(": no space left on device\n"), std::string::npos) << r.err;
  // The previous file is as it was, and no temporary file is left.
  EXPECT_EQ(r.out, "# previous\nlapsewatch.prom\n");

  // A device (here a node of the full device of its own) is never replaced by a file.
  const std::string device_node = dir.path() + "/device";
  ASSERT_EQ(::mknod(device_node.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
  const RunResult device =
      RunProgram({LAPSEWATCH_TEXTFILE_BINARY, "-output", device_node, "-input", "examples/lapsewatch.txt"},
                 {.cwd = LAPSEWATCH_SOURCE_DIR});
  EXPECT_EQ(device.exit_status, 1);
  EXPECT_EQ(StripLogTimes(device.err), "replace " + device_node + ": not a regular file\n");
  struct stat st {};
  ASSERT_EQ(::stat(device_node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
