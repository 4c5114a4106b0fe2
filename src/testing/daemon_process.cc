/*
 * Runs a server program for a test through two forks: Start forks a keeper, and the keeper forks
 * the program as process 1 of new PID and IPC namespaces. The object knows just the keeper, which
 * passes signals on and exits with a status made from the program's. A step that fails before exec
 * comes back to Start through a pipe as a StartReport. Ended reaps the keeper and fills `status_`,
 * on which the waiting methods and the destructor rely.
 */
#include "testing/daemon_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

#include "testing/tcp_listener.h"

namespace testing_support {
namespace {

// Signals the keeper passes on to the daemon; kEscalate is passed on as SIGKILL.
constexpr int kEscalate = SIGUSR2;
// Keep blocks these and takes them with sigwaitinfo; a stop signal missing here would act on the
// keeper itself. SIGKILL cannot be blocked or waited for, so kEscalate asks for it instead.
constexpr std::array kForwarded = {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1, kEscalate};

// What a child reports through the start pipe when a step of the start fails.
struct StartReport {
  char step;  // see StepName
  int error;
};

const char* StepName(char step) {
  switch (step) {
    case 'n': return "unshare the PID and IPC namespaces";
    case 'f': return "fork";
    case 'l': return "keep the keeper's lifeline";
    case 'u': return "take the user's identity";
    case 'd': return "enter the working directory";
    case 'x': return "exec";
    default: return "start";
  }
}

// Only async-signal-safe calls from here to exec: the test process may have other threads.
[[noreturn]] void Report(int fd, char step) {
  // Reads errno before write can change it. _exit then skips the exit handlers and stdio buffers
  // that the fork copied from the test process.
  const StartReport report{step, errno};
  [[maybe_unused]] ssize_t ignored = ::write(fd, &report, sizeof report);
  ::_exit(127);
}

// Closes every descriptor from 3 up except those in `keep` (at most four).
void CloseAllBut(std::array<int, 4> keep) {
  // Once sorted, the kept descriptors leave gaps to close: {7, 5, -1, -1} closes 3 to 4, then 6,
  // then 8 and up. The -1 fillers are skipped.
  std::sort(keep.begin(), keep.end());
  unsigned first = 3;
  for (int fd : keep) {
    if (fd < static_cast<int>(first)) continue;
    if (static_cast<unsigned>(fd) > first) ::close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(first, ~0U, 0);
}

struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

platform::Result<Identity> LookUp(const std::string& user) {
  Identity identity;
  if (user.empty()) return identity;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return platform::Fail("no user " + user + " on this machine");
  }
  identity.uid = found->pw_uid;
  identity.gid = found->pw_gid;
  // Room for 64 groups at first. With 100, getgrouplist returns -1 and sets `count` to 100 for the
  // second call; with 3, the last resize cuts the list to 3.
  int count = 64;
  identity.groups.resize(static_cast<size_t>(count));
  if (::getgrouplist(user.c_str(), identity.gid, identity.groups.data(), &count) < 0) {
    identity.groups.resize(static_cast<size_t>(count));
    ::getgrouplist(user.c_str(), identity.gid, identity.groups.data(), &count);
  }
  identity.groups.resize(static_cast<size_t>(count));
  return identity;
}

// The last `size` bytes of the daemon's log, for error texts.
std::string LogTail(const std::string& path, size_t size = 2000) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (text.size() > size) text = "..." + text.substr(text.size() - size);
  return text;
}

// The daemon, process 1 of the new namespaces: drops to its identity and runs the program.
[[noreturn]] void RunDaemon(int report_fd, int lifeline_fd, int null_fd, int log_fd,
                            const Identity& identity, bool as_user, const char* directory,
                            char* const* argv, char* const* envp) {
  // Dies with the keeper; a keeper that died before this line is seen on the lifeline.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The keeper holds the only write end and never writes, so a result here means it is gone.
  // getppid could not tell: it reads 0 for a parent outside this PID namespace.
  pollfd life{lifeline_fd, POLLIN, 0};
  if (::poll(&life, 1, 0) != 0) Report(report_fd, 'l');
  // The mask blocked in Keep is inherited and survives exec, as do ignored signals; left alone, it
  // would keep SIGTERM from the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
  ::dup2(null_fd, 0);
  ::dup2(log_fd, 1);
  ::dup2(log_fd, 2);
  CloseAllBut({report_fd, -1, -1, -1});
  if (::chdir(directory) != 0) Report(report_fd, 'd');
  if (as_user) {
    // The user id goes last: once root is given up, the groups can no longer be set.
    if (::setgroups(identity.groups.size(), identity.groups.data()) != 0 ||
        ::setgid(identity.gid) != 0 || ::setuid(identity.uid) != 0) {
      Report(report_fd, 'u');
    }
    // A change of identity clears the parent-death signal.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  }
  ::execve(argv[0], argv, envp);
  // Reached only when execve fails. It searches no PATH, and a relative program path starts from
  // the directory entered above.
  Report(report_fd, 'x');
}

// The keeper: makes the namespaces, starts the daemon in them, passes signals on and ends with it.
[[noreturn]] void Keep(pid_t parent, int report_fd, int null_fd, int log_fd,
                       const Identity& identity, bool as_user, const char* directory,
                       char* const* argv, char* const* envp) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The test process died before prctl took effect, so no death signal will come.
  if (::getppid() != parent) ::_exit(1);
  ::setpgid(0, 0);
  // Blocked before the daemon exists, so that its early end or an early stop request stays pending
  // until sigwaitinfo takes it.
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  for (int sig : kForwarded) sigaddset(&waited, sig);
  ::sigprocmask(SIG_BLOCK, &waited, nullptr);
  CloseAllBut({report_fd, null_fd, log_fd, -1});
  // The keeper itself stays in its old PID namespace; its next child becomes process 1 of the new
  // one, and when that ends the kernel kills whatever else runs there.
  if (::unshare(CLONE_NEWPID | CLONE_NEWIPC) != 0) Report(report_fd, 'n');
  int lifeline[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0) Report(report_fd, 'l');
  const pid_t daemon = ::fork();
  if (daemon < 0) Report(report_fd, 'f');
  if (daemon == 0) {
    ::close(lifeline[1]);
    RunDaemon(report_fd, lifeline[0], null_fd, log_fd, identity, as_user, directory, argv, envp);
  }
  ::close(lifeline[0]);
  ::close(report_fd);
  ::close(null_fd);
  ::close(log_fd);
  for (;;) {
    siginfo_t info{};
    const int sig = ::sigwaitinfo(&waited, &info);
    if (sig == SIGCHLD) {
      int status = 0;
      // The daemon is reaped here only, so until then its process id is its own.
      if (::waitpid(daemon, &status, WNOHANG) == daemon) {
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
    } else if (sig > 0) {
      ::kill(daemon, sig == kEscalate ? SIGKILL : sig);
    }
  }
}

}  // namespace

platform::Result<std::unique_ptr<DaemonProcess>> DaemonProcess::Start(const DaemonCommand& command) {
  if (command.argv.empty()) return platform::Fail("start: no program");
  const std::string& program = command.argv.front();
  auto identity = LookUp(command.user);
  if (!identity) return std::unexpected(identity.error());
  std::vector<std::string> args = command.argv;
  std::vector<std::string> env = command.environment;
  std::vector<char*> argv, envp;
  // These pointers lead into `args` and `env`, which must stay unchanged until exec. They are
  // built before the fork because allocating after it is not async-signal-safe.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Opened before the change of identity, so the daemon's user needs no right to the file.
  // Appending keeps what earlier runs wrote.
  const int log_fd = ::open(command.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) return std::unexpected(platform::SystemError("open", command.log_path, errno));
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int report[2];
  if (null_fd < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(log_fd);
    if (null_fd >= 0) ::close(null_fd);
    return std::unexpected(platform::SystemError("start", program, error));
  }
  const pid_t parent = ::getpid();
  const pid_t keeper = ::fork();
  if (keeper == 0) {
    ::close(report[0]);
    Keep(parent, report[1], null_fd, log_fd, *identity, !command.user.empty(),
         command.working_directory.c_str(), argv.data(), envp.data());
  }
  const int fork_error = errno;
  ::close(report[1]);
  ::close(null_fd);
  ::close(log_fd);
  if (keeper < 0) {
    ::close(report[0]);
    return std::unexpected(platform::SystemError("fork for", program, fork_error));
  }
  std::unique_ptr<DaemonProcess> process(new DaemonProcess(keeper, command));
  // The pipe closes without a word once the daemon's exec succeeded (close-on-exec).
  StartReport failure{};
  // The read returns 0 only when no copy of the write end is left open, which is why Start and the
  // keeper both close theirs. A timeout or failed read gives -1.
  ssize_t got = 0;
  pollfd wait{report[0], POLLIN, 0};
  if (::poll(&wait, 1, 10000) > 0) {
    do {
      got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
  } else {
    got = -1;
    failure = {'?', ETIMEDOUT};
  }
  ::close(report[0]);
  if (got != 0) {
    // `process` ends the keeper on the way out.
    return platform::Fail("start " + program + ": " + StepName(failure.step) + ": " +
                          platform::SystemReason(failure.error));
  }
  return process;
}

// Waits at most kStopGrace after each of the first two signals. As process 1 of its namespace, the
// program ignores a stop signal it has no handler for, and then ends only with the SIGKILL that
// kEscalate brings.
DaemonProcess::~DaemonProcess() {
  const auto await_end = [this](std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!Ended() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reaped_;
  };
  // A reaped process id may belong to another process by now, so it must not be signalled.
  if (Ended()) return;
  ::kill(keeper_, command_.stop_signal);
  if (await_end(kStopGrace)) return;
  ::kill(keeper_, kEscalate);
  if (await_end(kStopGrace)) return;
  // A keeper that does not answer: its death still takes the daemon's namespace along.
  ::kill(keeper_, SIGKILL);
  ::waitpid(keeper_, &status_, 0);
  reaped_ = true;
}

bool DaemonProcess::Ended() {
  if (!reaped_ && ::waitpid(keeper_, &status_, WNOHANG) == keeper_) reaped_ = true;
  return reaped_;
}

// Valid only after Ended returned true. A program killed by signal 11 shows as exit status 139
// (128 + 11), since the keeper exits with that; "signal" means the keeper itself was killed.
std::string DaemonProcess::DescribeEnd() const {
  const std::string how = WIFEXITED(status_) ? "exit status " + std::to_string(WEXITSTATUS(status_))
                                             : "signal " + std::to_string(WTERMSIG(status_));
  return command_.argv.front() + " ended (" + how + "); its log ends:\n" + LogTail(command_.log_path);
}

// Success is exit status 0 only. On a timeout the program is left running.
platform::Status DaemonProcess::AwaitExit(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!Ended()) {
    if (std::chrono::steady_clock::now() >= until) {
      return platform::Fail(command_.argv.front() + ": still running after " +
                            std::to_string(limit.count()) + " ms; its log ends:\n" +
                            LogTail(command_.log_path));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0) return {};
  return platform::Fail(DescribeEnd());
}

// One deadline covers all ports, and an empty list succeeds at once. Checking Ended reports a dead
// program without waiting out the limit.
platform::Status DaemonProcess::AwaitPorts(const std::vector<int>& ports, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (int port : ports) {
    for (;;) {
      const int fd = ConnectLoopback(port);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      if (Ended()) return platform::Fail(DescribeEnd());
      if (std::chrono::steady_clock::now() >= until) {
        return platform::Fail(command_.argv.front() + ": nothing listens on 127.0.0.1:" +
                              std::to_string(port) + " after " + std::to_string(limit.count()) +
                              " ms; its log ends:\n" + LogTail(command_.log_path));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return {};
}

}  // namespace testing_support
