/*
 * Runs a program to its end, feeding its standard input and collecting both output streams, and
 * tidies log text for comparison. RunProgram prepares the environment and arguments, forks, and
 * then serves the three pipes from one poll loop, so that a child filling one output pipe is not
 * stuck while the other is read. The child is reaped after its outputs have closed. RunLapsewatch
 * is the same with the tested binary put in front of the arguments.
 */
#include "testing/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the new program; the copies dup2 makes on 0,
  // 1 and 2 stay open.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& extra : options.env) {
      // Compared by name only: an extra "HOME=/tmp" drops the inherited HOME, whatever its value,
      // and is added after the loop.
      if (extra.substr(0, extra.find('=')) == name) replaced = true;
    }
    if (!replaced) env_strings.push_back(entry);
  }
  for (const std::string& extra : options.env) env_strings.push_back(extra);
  std::vector<char*> envp, args;
  // The pointers are taken once the strings are all in place, since a growing vector would move
  // them. It is done before the fork, which leaves the child little but system calls to make.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (std::string& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // Does not search PATH, so argv[0] has to be a path. A failed exec shows as exit status 127, a
    // failed chdir as 126.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  std::thread watcher;
  if (options.while_running) watcher = std::thread(options.while_running, pid);
  close(in[0]);
  // While the parent held these write ends, its reads would never see the end of the output.
  close(out[1]);
  close(err[1]);
  // A write to a child that has closed its input then returns an error instead of killing the test
  // process. The setting stays for the whole process.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (options.stdin_data.empty()) {
    close(in[1]);
    // poll skips negative descriptors, so -1 marks a finished pipe here and in the loop.
    in[1] = -1;
  }
  RunResult result;
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open_reads = 2;
  while (open_reads > 0 || fds[2].fd >= 0) {
    if (poll(fds, 3, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up has to reach read, whose 0 marks the end of
      // the stream.
      if (fds[i].fd >= 0 && fds[i].revents) {
        char buf[65536];
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_reads;
        } else {
          (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
        }
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents) {
      const ssize_t n = ::write(fds[2].fd, options.stdin_data.data() + written,
                                options.stdin_data.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A failed write ends the input too; the child may exit without reading it all.
      if (n <= 0 || written == options.stdin_data.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The hook is waited for, not cancelled, so it has to return by itself.
  if (watcher.joinable()) watcher.join();
  // An exit with 3 gives exit_status 3 and end_signal 0; a death by SIGKILL gives -1 and 9.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

RunResult RunLapsewatch(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{LAPSEWATCH_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, options);
}

std::string StripLogTimes(const std::string& log) {
  // Each line starts "YYYY/MM/DD HH:MM:SS "; a line of any other shape is kept whole.
  static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  std::string out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // The newline stays with its line, and a last line without one ends at the end of the text.
    end = end == std::string::npos ? log.size() : end + 1;
    std::string_view line(log.data() + start, end - start);
    // The length check keeps the index below inside the line. "2024/05/01 10:20:30 done" loses its
    // first 20 characters and leaves "done"; the digits are not checked for being a real date.
    bool stamped = line.size() >= kShape.size();
    for (size_t i = 0; stamped && i < kShape.size(); ++i) {
      stamped = kShape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == kShape[i];
    }
    if (stamped) line.remove_prefix(kShape.size());
    out.append(line);
    start = end;
  }
  return out;
}

}  // namespace testing_support
