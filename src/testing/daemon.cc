/*
 * Helpers for tests that need a real server process: start it, wait until it is ready, talk to it
 * over loopback and end it together with its children. The process leads its own process group,
 * and stopping works by signalling that group. Waiting and fetching measure their limits on the
 * steady clock, so a change of the system time does not affect them.
 */
#include "testing/daemon.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/system/file.h"
#include "testing/tcp_listener.h"

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
// 16 << 20 is 16777216 bytes, headers included.
constexpr size_t kMaxReply = 16 << 20;

}  // namespace

// Starts argv[0], which must be a path since posix_spawn does not search PATH. Standard input is
// /dev/null and all output is appended to the log.
Daemon::Daemon(std::vector<std::string> argv, std::string log) : log_(std::move(log)) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added, so descriptor 1 is already the log when 2 is
  // made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 means a new group whose id is the child's pid, which lets Stop reach the whole group
  // through the negated pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  // The test process may ignore SIGPIPE; a server gets the usual dispositions.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  // A failed start leaves -1, which Stop treats as nothing to end.
  if (::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

Daemon::~Daemon() { Stop(); }

// Asks the group to end with SIGTERM, gives the leader 10 seconds and then kills. Calling it again
// does nothing, so a test may stop the daemon before the destructor does.
void Daemon::Stop() {
  // This guard matters for kill as well: negating -1 would signal process 1, and 0 would mean the
  // caller's own group.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  pid_t ended = 0;
  // With WNOHANG, waitpid returns 0 while the leader still runs, so `ended` stays 0 only if the
  // deadline passed first.
  while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The group's id stays taken until the leader is reaped, so this reaches only its members.
  if (ended == 0) ::kill(-pid_, SIGKILL);
  // May block, because SIGKILL cannot be caught or ignored; it reaps the leader so that no zombie
  // remains.
  if (ended == 0) ::waitpid(pid_, &status, 0);
  ::kill(-pid_, SIGKILL);
  pid_ = -1;
}

std::string Daemon::Log() const { return platform::ReadFile(log_).value_or(""); }

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Tested before the deadline, so the condition is tried at least once even with a limit of
    // zero.
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The port in `addr` stays zero, so bind lets the kernel choose a free one and getsockname reads
// it back. Returns 0 if any of these steps fails.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

std::optional<HttpReply> GetLoopback(int port, std::string_view target, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const platform::UniqueFd fd(ConnectLoopback(port));
  if (fd.get() < 0) return std::nullopt;
  const std::string request =
      "GET " + std::string(target) + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  if (!WriteAll(fd.get(), request.data(), request.size())) return std::nullopt;
  std::string response;
  char buffer[65536];
  for (;;) {
    // Recomputed on each pass, so a server that sends a little at a time cannot stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd readable{fd.get(), POLLIN, 0};
    // A timeout or an interrupted poll returns to the check above, which decides whether time is
    // left.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    // The request is HTTP/1.0 without keep-alive, so the server's closing the connection marks the
    // end of the reply.
    if (n == 0) break;
    response.append(buffer, static_cast<size_t>(n));
    if (response.size() > kMaxReply) return std::nullopt;
  }
  // "HTTP/1.x NNN ..." then the header, a blank line and the body.
  const size_t body = response.find("\r\n\r\n");
  // In "HTTP/1.1 200" the code occupies offsets 9 to 11, so at least 12 bytes are needed before it
  // can be cut out.
  if (!response.starts_with("HTTP/1.") || response.size() < 12 || body == std::string::npos) {
    return std::nullopt;
  }
  HttpReply reply;
  reply.status = std::atoi(response.substr(9, 3).c_str());
  reply.body = response.substr(body + 4);
  return reply;
}

}  // namespace testing_support
