#include "testing/daemon_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <thread>

#include "testing/tcp_listener.h"

namespace testing_support {
namespace {

// Signals the keeper passes on to the daemon; kEscalate is passed on as SIGKILL.
constexpr int kEscalate = SIGUSR2;
constexpr std::array kForwarded = {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1, kEscalate};

// What a child reports through the start pipe when a step of the start fails.
struct StartReport {
  char step;  // see StepName
  int error;
};

const char* StepName(char step) {
  switch (step) {
    case 'n': return "unshare the PID, IPC and mount namespaces";
    case 'm': return "mount the namespace's own /proc";
    case 'b': return "mount a file over another";
    case 'f': return "fork";
    case 'l': return "bind its life to its parent's";
    case 'u': return "take the user's identity";
    case 'd': return "enter the working directory";
    case 'x': return "exec";
    default: return "start";
  }
}

// Only async-signal-safe calls from here to exec: the test process may have other threads.
[[noreturn]] void Report(int fd, char step) {
  const StartReport report{step, errno};
  [[maybe_unused]] ssize_t ignored = ::write(fd, &report, sizeof report);
  ::_exit(127);
}

// Closes every descriptor from 3 up except those in `keep` (at most four).
void CloseAllBut(std::array<int, 4> keep) {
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
  int count = 64;
  identity.groups.resize(static_cast<size_t>(count));
  if (::getgrouplist(user.c_str(), identity.gid, identity.groups.data(), &count) < 0) {
    identity.groups.resize(static_cast<size_t>(count));
    ::getgrouplist(user.c_str(), identity.gid, identity.groups.data(), &count);
  }
  identity.groups.resize(static_cast<size_t>(count));
  return identity;
}

// Makes `fd`, the read end of a pipe whose write end only the parent holds, the child's check
// that the parent still lives: the parent-death signal is set first, and a parent that died
// before that is seen as the pipe's end.
void DieWithParent(int report_fd, int fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pollfd life{fd, POLLIN, 0};
  if (::poll(&life, 1, 0) != 0) Report(report_fd, 'l');
  ::close(fd);
}

// Passes the forwarded signals on to `child` and reaps every child (orphans of the namespace
// come to its process 1); ends with `child`'s status when it ends.
[[noreturn]] void Relay(pid_t child, const sigset_t& waited) {
  for (;;) {
    siginfo_t info{};
    const int sig = ::sigwaitinfo(&waited, &info);
    if (sig == SIGCHLD) {
      int status = 0;
      // `child` is reaped here only, so until then its process id is its own.
      for (pid_t ended; (ended = ::waitpid(-1, &status, WNOHANG)) > 0;) {
        if (ended == child) ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
    } else if (sig > 0) {
      ::kill(child, sig == kEscalate ? SIGKILL : sig);
    }
  }
}

// Forks a child that first runs DieWithParent; returns its process id in the parent and 0 in
// the child, as fork does.
pid_t ForkBound(int report_fd) {
  int lifeline[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0) Report(report_fd, 'l');
  const pid_t child = ::fork();
  if (child < 0) Report(report_fd, 'f');
  if (child == 0) {
    ::close(lifeline[1]);
    DieWithParent(report_fd, lifeline[0]);
    return 0;
  }
  // The write end stays open, unused, for as long as this process lives.
  ::close(lifeline[0]);
  return child;
}

// The daemon: drops to its identity and runs the program.
[[noreturn]] void RunDaemon(int report_fd, int null_fd, int log_fd, const Identity& identity, bool as_user,
                            const char* directory, char* const* argv, char* const* envp) {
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
    if (::setgroups(identity.groups.size(), identity.groups.data()) != 0 ||
        ::setgid(identity.gid) != 0 || ::setuid(identity.uid) != 0) {
      Report(report_fd, 'u');
    }
    // A change of identity clears the parent-death signal.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  }
  ::execve(argv[0], argv, envp);
  Report(report_fd, 'x');
}

// The keeper: makes the namespaces and their process 1, which starts the daemon as its child, so
// that the daemon meets signals as anywhere else (process 1 ignores those it has no handler for).
// Both pass the stop signal on and end when the daemon ends; the namespace ends with its
// process 1.
[[noreturn]] void Keep(pid_t parent, int report_fd, int null_fd, int log_fd,
                       const std::vector<std::pair<std::string, std::string>>& binds,
                       const Identity& identity, bool as_user, const char* directory,
                       char* const* argv, char* const* envp) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  ::setpgid(0, 0);
  // Blocked, the signals wait for sigwaitinfo; blocked signals reach process 1 too.
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  for (int sig : kForwarded) sigaddset(&waited, sig);
  ::sigprocmask(SIG_BLOCK, &waited, nullptr);
  CloseAllBut({report_fd, null_fd, log_fd, -1});
  if (::unshare(CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWNS) != 0) Report(report_fd, 'n');
  const pid_t init = ForkBound(report_fd);
  if (init == 0) {
    // A proc mounted by process 1 shows its PID namespace; the mounts turn private first, so that
    // it stays in this mount namespace instead of reaching the machine's /proc.
    // In a chroot whose root is no mount point, "/" cannot be made private: /proc, the one mount
    // made here, is then.
    const bool private_mounts = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
                                ::mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!private_mounts ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      Report(report_fd, 'm');
    }
    for (const auto& [source, target] : binds) {
      if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) Report(report_fd, 'b');
    }
    const pid_t daemon = ForkBound(report_fd);
    if (daemon == 0) RunDaemon(report_fd, null_fd, log_fd, identity, as_user, directory, argv, envp);
    ::close(report_fd);
    ::close(null_fd);
    ::close(log_fd);
    Relay(daemon, waited);
  }
  ::close(report_fd);
  ::close(null_fd);
  ::close(log_fd);
  Relay(init, waited);
}

}  // namespace

std::string FileTail(const std::string& path, size_t size) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  const std::streamoff length = in.tellg();
  const std::streamoff from = length > static_cast<std::streamoff>(size) ? length - static_cast<std::streamoff>(size) : 0;
  in.seekg(from);
  std::string text(static_cast<size_t>(length - from), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return from > 0 ? "..." + text : text;
}

platform::Result<std::unique_ptr<DaemonProcess>> DaemonProcess::Start(const DaemonCommand& command) {
  if (command.argv.empty()) return platform::Fail("start: no program");
  const std::string& program = command.argv.front();
  auto identity = LookUp(command.user);
  if (!identity) return std::unexpected(identity.error());
  std::vector<std::string> args = command.argv;
  std::vector<std::string> env = command.environment;
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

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
    Keep(parent, report[1], null_fd, log_fd, command.bind_files, *identity, !command.user.empty(),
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

DaemonProcess::~DaemonProcess() {
  const auto await_end = [this](std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!Ended() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reaped_;
  };
  if (Ended()) return;
  ::kill(keeper_, command_.stop_signal);
  if (await_end(command_.stop_grace)) return;
  ::kill(keeper_, kEscalate);
  if (await_end(command_.stop_grace)) return;
  // A keeper that does not answer: its death still takes the daemon's namespace along.
  ::kill(keeper_, SIGKILL);
  ::waitpid(keeper_, &status_, 0);
  reaped_ = true;
}

bool DaemonProcess::Ended() {
  if (!reaped_ && ::waitpid(keeper_, &status_, WNOHANG) == keeper_) reaped_ = true;
  return reaped_;
}

std::string DaemonProcess::DescribeEnd() const {
  const std::string how = WIFEXITED(status_) ? "exit status " + std::to_string(WEXITSTATUS(status_))
                                             : "signal " + std::to_string(WTERMSIG(status_));
  return command_.argv.front() + " ended (" + how + "); its log ends:\n" + FileTail(command_.log_path, 2000);
}

platform::Status DaemonProcess::AwaitExit(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!Ended()) {
    if (std::chrono::steady_clock::now() >= until) {
      return platform::Fail(command_.argv.front() + ": still running after " +
                            std::to_string(limit.count()) + " ms; its log ends:\n" +
                            FileTail(command_.log_path, 2000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0) return {};
  return platform::Fail(DescribeEnd());
}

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
                              " ms; its log ends:\n" + FileTail(command_.log_path, 2000));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return {};
}

}  // namespace testing_support
