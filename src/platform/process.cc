#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "platform/base/text.h"

extern char** environ;

namespace platform {
namespace {

// The system's name of a signal in lower case, as every error text here: "killed" for SIGKILL.
std::string SignalName(int signal_number) {
  const char* name = strsignal(signal_number);
  return ascii::LowerFirst(name != nullptr ? name : "");
}

std::unexpected<Error> ExecError(std::string_view program, std::string_view reason) {
  std::string message = "exec: ";
  message += Quote(program);
  message += ": ";
  message += reason;
  return Fail(std::move(message));
}

// 0 when `path` is a file this process may execute, else the errno that says why not.
int ExecutableError(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read_end;
  Fd write_end;
};

// Keeps a descriptor above the standard three, so that the child's dup2 onto 0, 1 and 2 can
// never overwrite one pipe end with another when the parent runs with a standard stream closed.
Result<Fd> AboveStandard(Fd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return Fail("pipe: " + SystemReason(errno));
  return Fd(moved);
}

Result<Pipe> MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe: " + SystemReason(errno));
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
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

// A started child with the read ends of its output pipes. Whatever path leaves the runner,
// the pipes are closed first (so the child cannot stay blocked on a full pipe) and the child
// is then waited for.
class RunningChild {
 public:
  RunningChild(pid_t pid, Fd out, Fd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  ~RunningChild() {
    out_.reset();
    err_.reset();
    if (!waited_) Wait();
  }

  Fd& out() { return out_; }
  Fd& err() { return err_; }

  // Ends the child at once, for a reader that will not take any more of its output.
  void Kill() { kill(pid_, SIGKILL); }

  // The wait status.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_;
  Fd out_;
  Fd err_;
  bool waited_ = false;
};

// Reads both pipes until each reaches its end; both are drained together so that neither can
// fill up and block the child while the other is being read. Standard output beyond
// `stdout_limit` bytes is not read: the runner then gives up on the child (kOutputOverLimit).
enum class Drained { kWhole, kOutputOverLimit };
Result<Drained> Drain(RunningChild& child, ProcessOutput& out, size_t stderr_keep, size_t stdout_limit) {
  HeadTailSaver saver(stderr_keep);
  char buffer[65536];
  while (child.out().open() || child.err().open()) {
    pollfd fds[2];
    Fd* owners[2];
    nfds_t count = 0;
    for (Fd* fd : {&child.out(), &child.err()}) {
      if (!fd->open()) continue;
      fds[count] = pollfd{fd->get(), POLLIN, 0};
      owners[count++] = fd;
    }
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return Fail("poll: " + SystemReason(errno));
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const bool is_out = owners[i] == &child.out();
      // Standard output up to the limit; at the limit one byte more is read into the buffer
      // only, so that the output never grows past the limit.
      const bool full = is_out && out.standard_output.size() == stdout_limit;
      const size_t want = !is_out ? sizeof buffer
                          : full  ? 1
                                  : std::min(sizeof buffer, stdout_limit - out.standard_output.size());
      ssize_t n = read(fds[i].fd, buffer, want);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Fail("read: " + SystemReason(errno));
      }
      if (n == 0) {
        owners[i]->reset();
      } else if (full) {
        return Drained::kOutputOverLimit;
      } else if (is_out) {
        out.standard_output.append(buffer, static_cast<size_t>(n));
      } else {
        saver.Append(buffer, static_cast<size_t>(n));
      }
    }
  }
  saver.Finish(out);
  return Drained::kWhole;
}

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

// What a started child wrote, and its wait status.
struct Finished {
  ProcessOutput output;
  int wait_status = 0;
};

Result<Finished> Run(std::string_view program, const std::vector<std::string>& args,
                     bool inherit_stdin, size_t stderr_keep, const ByteLimit& output_limit) {
  // The child would see such an argument only up to the NUL: another argument than the caller's.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].find('\0') != std::string::npos) {
      return ExecError(program, "argument " + std::to_string(i + 1) + " holds a NUL byte");
    }
  }
  auto path = LookPath(program);
  if (!path) return std::unexpected(path.error());

  auto out_pipe = MakePipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = MakePipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());

  SpawnActions actions;
  int rc = inherit_stdin ? 0
                        : posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null",
                                                           O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), out_pipe->write_end.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), err_pipe->write_end.get(), STDERR_FILENO);
  // Descriptors opened without O_CLOEXEC by any library must not reach the child either.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  SpawnAttributes attributes;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Signals this process ignores or blocks would otherwise stay ignored or blocked in the child.
  if (rc == 0) rc = posix_spawnattr_setsigdefault(attributes.get(), &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(attributes.get(), &none);
  if (rc == 0) rc = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc != 0) return Fail("fork/exec " + *path + ": " + SystemReason(rc));

  std::vector<char*> argv;
  std::string argv0(program);
  argv.reserve(args.size() + 2);
  argv.push_back(argv0.data());
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  rc = posix_spawn(&pid, path->c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (rc != 0) return Fail("fork/exec " + *path + ": " + SystemReason(rc));

  RunningChild child(pid, std::move(out_pipe->read_end), std::move(err_pipe->read_end));
  // Only the child may hold the write ends now, so that end of file arrives when it ends.
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();

  Finished finished;
  auto drained = Drain(child, finished.output, stderr_keep, output_limit.bytes);
  if (!drained) return std::unexpected(drained.error());
  if (*drained == Drained::kOutputOverLimit) {
    child.Kill();  // the child's end is waited for as `child` goes
    return Fail(std::string(program) + ": standard output " + LargerThan(output_limit));
  }
  finished.wait_status = child.Wait();
  return finished;
}

}  // namespace

Result<std::string> LookPath(std::string_view program) {
  std::string name(program);
  if (name.find('\0') != std::string::npos) return ExecError(program, "name holds a NUL byte");
  if (name.find('/') != std::string::npos) {
    int err = ExecutableError(name);
    if (err != 0) return ExecError(program, SystemReason(err));
    return name;
  }
  const char* path_env = getenv("PATH");
  std::string_view entries = path_env ? path_env : "";
  bool found_relative = false;
  // An unset or empty PATH names no directory; an empty entry within it names ".".
  for (size_t start = 0; !entries.empty();) {
    size_t colon = entries.find(':', start);
    std::string dir(entries.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (ExecutableError(candidate) == 0) {
      // A relative entry depends on the working directory: never run what it finds.
      if (dir[0] == '/') return candidate;
      found_relative = true;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (found_relative) return ExecError(program, "cannot run executable found relative to current directory");
  return ExecError(program, "executable file not found in $PATH");
}

Result<ProcessOutput> RunProcess(std::string_view program, const std::vector<std::string>& args,
                                 const ByteLimit& output_limit) {
  try {
    auto finished = Run(program, args, /*inherit_stdin=*/false, kStderrKeep, output_limit);
    if (!finished) return std::unexpected(finished.error());
    Status ended = StatusError(finished->wait_status);
    if (!ended) return std::unexpected(ended.error());
    return std::move(finished->output);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

Result<ProcessEnd> RunProcessToEnd(std::string_view program, const std::vector<std::string>& args) {
  try {
    // Half the address space: never reached, so standard error is kept whole.
    auto finished = Run(program, args, /*inherit_stdin=*/true, SIZE_MAX / 4, ByteLimit{SIZE_MAX, "no bound"});
    if (!finished) return std::unexpected(finished.error());
    ProcessEnd end;
    end.output = std::move(finished->output);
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
