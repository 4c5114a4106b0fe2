#include "platform/system/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "platform/base/text.h"
#include "platform/system/child_groups.h"
#include "platform/system/file.h"
#include "platform/system/lent_terminal.h"
#include "platform/system/look_path.h"
#include "platform/system/read_up_to.h"

extern char** environ;

namespace platform {
namespace {

// The system's name of a signal in lower case, as every error text here: "killed" for SIGKILL.
// The texts of strsignal, which may be called from one thread only (its buffer for a signal
// without a description is shared).
std::string SignalName(int signal_number) {
  if (const char* description = sigdescr_np(signal_number)) return ascii::LowerFirst(description);
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) {
    return "real-time signal " + std::to_string(signal_number - SIGRTMIN);
  }
  return "unknown signal " + std::to_string(signal_number);
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Keeps a descriptor above the standard three, so that the child's dup2 onto 0, 1 and 2 can
// never overwrite one pipe end with another when the parent runs with a standard stream closed.
Result<UniqueFd> AboveStandard(UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return Fail("pipe: " + SystemReason(errno));
  return UniqueFd(moved);
}

Result<Pipe> MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe: " + SystemReason(errno));
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  auto r = AboveStandard(std::move(read_end));
  if (!r) return std::unexpected(r.error());
  auto w = AboveStandard(std::move(write_end));
  if (!w) return std::unexpected(w.error());
  return Pipe{std::move(*r), std::move(*w)};
}

// Keeps the first and the last `keep` bytes of a stream.
class HeadTailSaver {
 public:
  explicit HeadTailSaver(size_t keep) : keep_(keep) {}
  void Append(const char* data, size_t size) {
    total_ += size;
    size_t to_head = std::min(size, keep_ - head_.size());
    head_.append(data, to_head);
    tail_.append(data + to_head, size - to_head);
    // Trim in batches, so that each byte is moved a bounded number of times.
    if (tail_.size() > 2 * keep_) tail_.erase(0, tail_.size() - keep_);
  }
  void Finish(ProcessOutput& out) {
    if (tail_.size() > keep_) tail_.erase(0, tail_.size() - keep_);
    out.standard_error = head_ + tail_;
    out.standard_error_omitted = total_ - out.standard_error.size();
  }

 private:
  std::string head_;
  std::string tail_;
  size_t total_ = 0;
  size_t keep_;
};

using SteadyClock = std::chrono::steady_clock;

// A started child, leader of its own registered process group. Whatever path leaves the runner,
// the child's group has been ended and the child reaped by the time this goes.
class RunningChild {
 public:
  RunningChild(pid_t pid, StopMode mode)
      : pid_(pid), mode_(mode), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  ~RunningChild() {
    if (!reaped_) Reap();
  }

  // A descriptor that becomes readable when the child ends, or -1 where the system has none.
  int pidfd() const { return pidfd_.get(); }

  bool Ended() {
    if (!ended_) ended_ = ChildEnded(pid_);
    return ended_;
  }

  // Ends the child's group as its stop mode says.
  void Stop() {
    StopChildGroup(pid_, mode_);
    ended_ = true;
  }

  // Ends whatever the child left running in its group.
  void Sweep() { SweepChildGroup(pid_); }

  // The wait status, once the child's group is ended.
  int Reap() {
    if (!Ended()) Stop();
    EndingSignalsHeld held;
    UnregisterChildGroup(pid_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_;
  StopMode mode_;
  UniqueFd pidfd_;
  bool ended_ = false;
  bool reaped_ = false;
};

// The parent's ends of a child's standard streams.
struct ParentEnds {
  UniqueFd input;  // open while there is standard input left to write
  UniqueFd output;
  UniqueFd error;
};

// What the runner is asked to do besides running the program.
struct ChildRequest {
  bool inherit_stdin = false;
  const std::string* standard_input = nullptr;  // written through a pipe when set
  size_t stderr_keep = kStderrKeep;
  size_t stdout_limit = SIZE_MAX;
  std::optional<SteadyClock::time_point> deadline;
  StopMode stop_mode = StopMode::kKill;
  // Whether the child may have the terminal while it runs, when this process has it.
  bool may_lend_terminal = false;
};

enum class Outcome { kEnded, kOutputOverLimit, kTimedOut };

// Milliseconds until `until` for poll, at least 1 so that a passed time is seen on the next turn.
int MillisUntil(SteadyClock::time_point until, SteadyClock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::clamp<int64_t>(left, 1, INT32_MAX));
}

// Writes standard input, reads both output pipes and watches for the child's end, all together,
// so that no pipe can fill up and block the child while another is served. Standard output beyond
// the limit is not read (kOutputOverLimit); the deadline ends the wait (kTimedOut). Once the child
// has ended, what is left in its group is ended too, and its pipes are read to their end for at
// most kStopGrace: a process that left the group cannot hold the runner.
Result<Outcome> Drain(RunningChild& child, ParentEnds& ends, const ChildRequest& request, ProcessOutput& out) {
  HeadTailSaver saver(request.stderr_keep);
  std::string_view to_write;
  if (request.standard_input != nullptr) to_write = *request.standard_input;
  std::optional<SteadyClock::time_point> pipes_until;
  char buffer[65536];
  for (;;) {
    // Looked at once a turn: a child that ends later in the turn wakes the poll by its pidfd.
    const bool ended = child.Ended();
    if (ended) {
      if (!pipes_until) {
        child.Sweep();
        ends.input = UniqueFd();
        pipes_until = SteadyClock::now() + kStopGrace;
      }
      if (ends.output.get() < 0 && ends.error.get() < 0) break;
    }
    const SteadyClock::time_point now = SteadyClock::now();
    if (request.deadline && now >= *request.deadline) return Outcome::kTimedOut;
    if (pipes_until && now >= *pipes_until) break;
    int timeout = -1;
    if (request.deadline) timeout = MillisUntil(*request.deadline, now);
    if (pipes_until) timeout = std::min(timeout < 0 ? INT32_MAX : timeout, MillisUntil(*pipes_until, now));
    // Without a process descriptor the child's end is looked for every 20 ms.
    if (!ended && child.pidfd() < 0) timeout = timeout < 0 ? 20 : std::min(timeout, 20);

    pollfd fds[4];
    nfds_t count = 0;
    if (ends.input.get() >= 0) fds[count++] = pollfd{ends.input.get(), POLLOUT, 0};
    if (ends.output.get() >= 0) fds[count++] = pollfd{ends.output.get(), POLLIN, 0};
    if (ends.error.get() >= 0) fds[count++] = pollfd{ends.error.get(), POLLIN, 0};
    if (!ended && child.pidfd() >= 0) fds[count++] = pollfd{child.pidfd(), POLLIN, 0};
    if (poll(fds, count, timeout) < 0) {
      if (errno == EINTR) continue;
      return Fail("poll: " + SystemReason(errno));
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0 || fds[i].fd == child.pidfd()) continue;
      if (fds[i].fd == ends.input.get()) {
        const ssize_t n = write(fds[i].fd, to_write.data(), std::min<size_t>(to_write.size(), 65536));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A child that stops reading early (EPIPE) simply gets no more.
        if (n > 0) to_write.remove_prefix(static_cast<size_t>(n));
        if (n <= 0 || to_write.empty()) ends.input = UniqueFd();
        continue;
      }
      const bool is_out = fds[i].fd == ends.output.get();
      UniqueFd& owner = is_out ? ends.output : ends.error;
      ssize_t n = 0;
      if (is_out) {
        const LimitedRead read = ReadUpTo(out.standard_output, request.stdout_limit,
                                          [&](char* data, size_t size) { return ::read(fds[i].fd, data, size); });
        if (read.over_limit) return Outcome::kOutputOverLimit;
        n = read.count;
      } else {
        n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) saver.Append(buffer, static_cast<size_t>(n));
      }
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Fail("read: " + SystemReason(errno));
      }
      if (n == 0) owner = UniqueFd();
    }
  }
  saver.Finish(out);
  return Outcome::kEnded;
}

// Holds SIGPIPE in the calling thread while standard input is written to a child that may stop
// reading, and takes back a SIGPIPE that a write raised, so that it never ends this process.
class SigpipeHeld {
 public:
  explicit SigpipeHeld(bool active) : active_(active) {
    if (!active_) return;
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &saved_);
    was_blocked_ = sigismember(&saved_, SIGPIPE) == 1;
  }
  ~SigpipeHeld() {
    if (!active_) return;
    sigset_t pending;
    if (!was_blocked_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec no_wait{0, 0};
      sigtimedwait(&pipe_set_, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  bool active_;
  bool was_blocked_ = false;
  sigset_t pipe_set_;
  sigset_t saved_;
};

Status StatusError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return Fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return Fail("signal: " + SignalName(WTERMSIG(status)));
  return Fail("unknown wait status " + std::to_string(status));
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// What a started child wrote, and how it ended.
struct Finished {
  ProcessOutput output;
  int wait_status = 0;
  Outcome outcome = Outcome::kEnded;
};

Result<Finished> Run(std::string_view program, const std::vector<std::string>& args, const ChildRequest& request) {
  // The child would see such an argument only up to the NUL: another argument than the caller's.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].find('\0') != std::string::npos) {
      return ExecError(program, "argument " + std::to_string(i + 1) + " holds a NUL byte");
    }
  }
  auto path = LookPath(program);
  if (!path) return std::unexpected(path.error());
  EndChildrenWithProcess();

  auto out_pipe = MakePipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = MakePipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());
  Pipe in_pipe;
  if (request.standard_input != nullptr) {
    auto made = MakePipe();
    if (!made) return std::unexpected(made.error());
    in_pipe = std::move(*made);
    fcntl(in_pipe.write_end.get(), F_SETFL, O_NONBLOCK);
  }

  SpawnActions actions;
  int rc = 0;
  if (request.standard_input != nullptr) {
    rc = posix_spawn_file_actions_adddup2(actions.get(), in_pipe.read_end.get(), STDIN_FILENO);
  } else if (!request.inherit_stdin) {
    rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), out_pipe->write_end.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), err_pipe->write_end.get(), STDERR_FILENO);
  // The terminal is lent before the child runs anything, so that it never reads it from the
  // background (which would stop it).
  std::optional<LentTerminal> terminal =
      request.may_lend_terminal ? LentTerminal::IfInForeground() : std::nullopt;
  if (rc == 0 && terminal) rc = posix_spawn_file_actions_addtcsetpgrp_np(actions.get(), terminal->fd());
  // Descriptors opened without O_CLOEXEC by any library must not reach the child either.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  SpawnAttributes attributes;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Signals this process ignores or blocks would otherwise stay ignored or blocked in the child.
  if (rc == 0) rc = posix_spawnattr_setsigdefault(attributes.get(), &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(attributes.get(), &none);
  // A process group of its own, led by the child, so that it ends whole.
  if (rc == 0) rc = posix_spawnattr_setpgroup(attributes.get(), 0);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(attributes.get(),
                                  POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  if (rc != 0) return Fail("fork/exec " + *path + ": " + SystemReason(rc));

  std::vector<char*> argv;
  std::string argv0(program);
  argv.reserve(args.size() + 2);
  argv.push_back(argv0.data());
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::optional<RunningChild> child;
  {
    // Started and registered as one step: an ending signal between them would miss the child,
    // and so would the end of every group (EndEveryChildGroup).
    EndingSignalsHeld held;
    const ChildStart start;
    if (!start.allowed()) return Fail("fork/exec " + *path + ": the run is ending");
    pid_t pid = 0;
    rc = posix_spawn(&pid, path->c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (rc != 0) return Fail("fork/exec " + *path + ": " + SystemReason(rc));
    if (!RegisterChildGroup(pid, request.stop_mode)) {
      kill(-pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return Fail("fork/exec " + *path + ": too many running children");
    }
    child.emplace(pid, request.stop_mode);
  }
  // Only the child may hold its ends now, so that end of file arrives when it ends.
  ParentEnds ends{std::move(in_pipe.write_end), std::move(out_pipe->read_end), std::move(err_pipe->read_end)};
  out_pipe->write_end = UniqueFd();
  err_pipe->write_end = UniqueFd();
  in_pipe.read_end = UniqueFd();

  Finished finished;
  auto drained = Drain(*child, ends, request, finished.output);
  if (!drained) return std::unexpected(drained.error());
  finished.outcome = *drained;
  if (finished.outcome != Outcome::kEnded) child->Stop();
  finished.wait_status = child->Reap();
  if (terminal) {
    terminal.reset();
    // Ctrl-C at the terminal reached the child alone, but it was meant for the whole run.
    if (WIFSIGNALED(finished.wait_status) && WTERMSIG(finished.wait_status) == SIGINT) raise(SIGINT);
  }
  return finished;
}

}  // namespace

Result<ProcessOutput> RunProcess(std::string_view program, const std::vector<std::string>& args,
                                 const ByteLimit& output_limit, const TimeLimit& time_limit) {
  try {
    ChildRequest request;
    request.stdout_limit = output_limit.bytes;
    request.deadline = SteadyClock::now() + time_limit.duration;
    request.stop_mode = StopMode::kKill;
    request.may_lend_terminal = true;
    auto finished = Run(program, args, request);
    if (!finished) return std::unexpected(finished.error());
    if (finished->outcome == Outcome::kOutputOverLimit) {
      return Fail(std::string(program) + ": standard output " + LargerThan(output_limit));
    }
    if (finished->outcome == Outcome::kTimedOut) {
      return Fail(std::string(program) + ": " + NoAnswerWithin(time_limit));
    }
    Status ended = StatusError(finished->wait_status);
    if (!ended) return std::unexpected(ended.error());
    return std::move(finished->output);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

Result<ProcessEnd> RunProcessToEnd(std::string_view program, const std::vector<std::string>& args,
                                   const RunToEndOptions& options) {
  try {
    ChildRequest request;
    request.inherit_stdin = !options.standard_input.has_value();
    request.standard_input = options.standard_input ? &*options.standard_input : nullptr;
    // Half the address space: never reached, so standard error is kept whole.
    request.stderr_keep = SIZE_MAX / 4;
    request.deadline = options.deadline;
    request.stop_mode = StopMode::kTerminateFirst;
    request.may_lend_terminal = request.inherit_stdin;
    const SigpipeHeld sigpipe_held(request.standard_input != nullptr);
    auto finished = Run(program, args, request);
    if (!finished) return std::unexpected(finished.error());
    ProcessEnd end;
    end.output = std::move(finished->output);
    end.timed_out = finished->outcome == Outcome::kTimedOut;
    const int status = finished->wait_status;
    if (WIFEXITED(status)) {
      end.exit_status = WEXITSTATUS(status);
    } else {
      end.exit_status = -1;
      Status ended = StatusError(status);
      end.ended_by = ended ? "" : ended.error().message;
    }
    return end;
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

}  // namespace platform
