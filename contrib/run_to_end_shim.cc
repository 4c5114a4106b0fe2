// TEMPORARY stand-in for the process runner's deadline and standard input options.
#include "contrib/run_to_end_shim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

// Feeds the child's input and drains both its outputs in one poll loop, then reaps it. Doing these
// one after another could deadlock: a child stuck on a full output pipe stops reading its input.
Result<ProcessEndShim> RunProcessToEnd(std::string_view program, const std::vector<std::string>& args,
                                       const RunToEndOptions& options) {
  auto path = LookPath(program);
  if (!path) return std::unexpected(path.error());
  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipe ends out of children, including those other threads start
  // meanwhile; the dup2 copies made below do not carry the flag. A child holding a write end of
  // its own input would never see it end.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return Fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.standard_input) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 puts the child in a new group numbered by its own pid, which is what lets kill(-pid)
  // reach its descendants in that group too.
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<std::string> argv_s{std::string(program)};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // These pointers lead into argv_s, which must not change until the spawn is done.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path->c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop the child's ends, or its reads would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // posix_spawn returns the error number itself.
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return Fail("exec: " + SystemReason(rc));
  }
  ProcessEndShim end;
  std::string input = options.standard_input.value_or("");
  size_t written = 0;
  int fds[3] = {options.standard_input ? in[1] : -1, out[0], err[0]};
  if (!options.standard_input) close(in[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  // With nothing to send, closing at once gives the child end of file.
  if (fds[0] >= 0 && input.empty()) {
    close(fds[0]);
    fds[0] = -1;
  }
  while (fds[1] >= 0 || fds[2] >= 0) {
    int timeout = -1;
    if (options.deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*options.deadline -
                                                                        std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        end.timed_out = true;
        // The whole group gets 200 ms to finish after SIGTERM before it is killed.
        kill(-pid, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(-pid, SIGKILL);
        break;
      }
      // The cast cuts fractions off, so one is added to avoid waking early: 5.7 ms left becomes 5,
      // then 6.
      timeout = static_cast<int>(left.count()) + 1;
    }
    pollfd p[3];
    int n = 0;
    int which[3];
    // Closed streams are left out of the poll set, so which maps an entry back to its stream: once
    // input is closed, p[0] is standard output and which[0] is 1.
    if (fds[0] >= 0) p[n] = {fds[0], POLLOUT, 0}, which[n++] = 0;
    if (fds[1] >= 0) p[n] = {fds[1], POLLIN, 0}, which[n++] = 1;
    if (fds[2] >= 0) p[n] = {fds[2], POLLIN, 0}, which[n++] = 2;
    if (poll(p, n, timeout) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!p[i].revents) continue;
      int w = which[i];
      if (w == 0) {
        // A write may take only part of the input; written marks where the next one starts.
        ssize_t k = write(fds[0], input.data() + written, input.size() - written);
        if (k > 0) written += k;
        if (k < 0 && errno == EAGAIN) continue;
        if (k < 0 || written == input.size()) {
          close(fds[0]);
          fds[0] = -1;
        }
      } else {
        char buf[65536];
        ssize_t k = read(fds[w], buf, sizeof buf);
        if (k <= 0) {
          close(fds[w]);
          fds[w] = -1;
        } else {
          (w == 1 ? end.output.standard_output : end.output.standard_error).append(buf, k);
        }
      }
    }
  }
  // Leaving the loop at the deadline, or with input still unsent, leaves descriptors open.
  for (int fd : fds) if (fd >= 0) close(fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    end.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.ended_by = std::string("signal: ") + strsignal(WTERMSIG(status));
  }
  return end;
}

}  // namespace platform
