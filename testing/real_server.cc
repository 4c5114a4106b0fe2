/*
 * Holds what the server starters share: choosing ports, preparing files with the right owner,
 * running daemons and trying a failed start again. StartServer makes a RealServer and hands it to
 * a starter's callback, which calls Listen for its ports, writes its files and ends with
 * RunDaemon. Listen records ports in listeners_, where RunDaemon and the test look them up by
 * scheme, so it has to come before both. Daemons are kept in start order and stopped in reverse.
 */
#include "testing/real_server.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>

namespace testing_support {
namespace {

// The lowest port the kernel hands out for outgoing connections and for port 0.
int EphemeralLow() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  // Stays in force when the file cannot be opened, since reading from such a stream leaves the
  // variable alone.
  int low = 32768;
  range >> low;
  return low;
}

// Whether `port` on 127.0.0.1 can be bound just now.
bool Bindable(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // With SO_REUSEADDR, old connections in TIME_WAIT do not make a port count as taken; a listening
  // socket still does.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return free;
}

// An empty user leaves both ids at 0, which is root. Giving a file to another user needs root's
// privileges. The mode is set last because chown may clear mode bits.
platform::Status Own(const std::string& path, const std::string& user, mode_t mode) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (!user.empty()) {
    const passwd* entry = ::getpwnam(user.c_str());
    if (!entry) return platform::Fail("no user " + user + " on this machine");
    uid = entry->pw_uid;
    gid = entry->pw_gid;
  }
  if (::chown(path.c_str(), uid, gid) != 0) return std::unexpected(platform::SystemError("chown", path, errno));
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(platform::SystemError("chmod", path, errno));
  return {};
}

}  // namespace

ServerTls TlsOf(const TestCert& leaf, const std::vector<TestCert>& intermediates) {
  ServerTls tls{leaf.pem, leaf.key_pem};
  // Joined without a separator, so each PEM text has to bring its own final newline.
  for (const TestCert& cert : intermediates) tls.chain_pem += cert.pem;
  return tls;
}

// Popped one by one from the back, because a vector promises no order for destroying its elements.
RealServer::~RealServer() {
  while (!daemons_.empty()) daemons_.pop_back();
}

int RealServer::port(std::string_view scheme) const {
  // The map's std::less<> lets a string_view be looked up without building a string.
  const auto found = listeners_.find(scheme);
  if (found == listeners_.end()) {
    ADD_FAILURE() << "this server has no listener for " << scheme;
    return 0;
  }
  return found->second;
}

std::string RealServer::Logs() const {
  std::string logs;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path(), ignored)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file(ignored) || (extension != ".log" && extension != ".out")) continue;
    const std::string text = FileTail(entry.path().string(), 4000);
    logs += "== " + entry.path().string() + "\n" + text + "\n";
  }
  return logs;
}

int RealServer::Listen(const std::string& scheme) {
  // Below the ephemeral range, so that no client's outgoing connection holds the port; chosen
  // at random, so that servers started at the same time by parallel tests seldom meet.
  thread_local std::mt19937 random{std::random_device{}()};
  const int high = EphemeralLow() - 1;
  // With the usual lower end 32768 the picks are 10000 to 32767. If the range starts so low that
  // high is 10000 or less, say 1023, the upper bound becomes 30000, since the distribution needs
  // its bounds in order.
  std::uniform_int_distribution<int> pick(10000, high > 10000 ? high : 30000);
  int port = 0;
  for (int tries = 0; tries < 100; ++tries) {
    port = pick(random);
    bool taken = false;
    // A port given to another scheme is not bound until the daemon runs, so Bindable alone would
    // offer it twice.
    for (const auto& [name, used] : listeners_) taken |= used == port;
    if (!taken && Bindable(port)) break;
  }
  listeners_[scheme] = port;
  return port;
}

platform::Result<std::string> RealServer::WriteFile(const std::string& name, const std::string& content,
                                                         const std::string& user, mode_t mode) const {
  const std::string path = dir_.Write(name, content);
  if (auto owned = Own(path, user, mode); !owned) return std::unexpected(owned.error());
  return path;
}

platform::Result<std::string> RealServer::MakeDirectory(const std::string& name, const std::string& user,
                                                             mode_t mode) const {
  const std::string path = dir_.path() + "/" + name;
  // A directory that exists already is accepted; Own then sets its owner and mode all the same. It
  // also sets the final mode of a new one, independent of the umask.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(platform::SystemError("mkdir", path, errno));
  }
  if (auto owned = Own(path, user, mode); !owned) return std::unexpected(owned.error());
  return path;
}

platform::Status RealServer::RunStep(const DaemonCommand& command, std::chrono::milliseconds limit) const {
  auto step = DaemonProcess::Start(command);
  if (!step) return std::unexpected(step.error());
  return (*step)->AwaitExit(limit);
}

platform::Status RealServer::RunDaemon(DaemonCommand command, const std::vector<std::string>& schemes) {
  std::vector<int> ports;
  // A scheme that Listen was never called for fails the test here, through port().
  for (const std::string& scheme : schemes) ports.push_back(port(scheme));
  auto daemon = DaemonProcess::Start(command);
  if (!daemon) return std::unexpected(daemon.error());
  // Stored before the wait, so that a daemon that never opens its ports still belongs to this
  // object and is stopped with it.
  daemons_.push_back(std::move(*daemon));
  return daemons_.back()->AwaitPorts(ports, kListenLimit);
}

platform::Result<std::unique_ptr<RealServer>> StartServer(const ServerSetUp& set_up) {
  platform::Error last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Made inside the loop: a failed attempt's server is destroyed, with its daemons and
    // directory, before the next one begins.
    auto server = std::make_unique<RealServer>();
    // The daemons drop to users of their own, which must reach their files.
    if (::chmod(server->directory().c_str(), 0755) != 0) {
      return std::unexpected(platform::SystemError("chmod", server->directory(), errno));
    }
    auto started = set_up(*server);
    if (started) return server;
    last = started.error();
  }
  return std::unexpected(last);
}

// Tests the path as given, without a search through PATH.
bool ServerInstalled(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

}  // namespace testing_support
