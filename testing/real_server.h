// A real server that Debian packages (Exim, Dovecot, slapd, PostgreSQL, vsftpd, MariaDB,
// Prosody), started by a test on 127.0.0.1 with the certificate the test chose, in a temporary
// directory of its own. The starters are in one file per server (exim_server.h, ...); this is
// what they share and what a test holds. testing/README.md lists the servers and their ports.
//
//   testing_support::TestCa ca;
//   auto server = testing_support::StartDovecot(testing_support::TlsOf(ca.Issue({})));
//   ASSERT_TRUE(server) << server.error().message;
//   int port = (*server)->port("imaps");
//
// Starting returns once every listener accepts connections. The object's end stops the
// daemons, and everything they started, and removes the directory (daemon_process.h), also when
// the test fails. A starter fails with the daemon's reason and the end of its log; a test first
// skips when the server is not installed (ServerInstalled).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "testing/cert_factory.h"
#include "testing/daemon_process.h"
#include "testing/temp_dir.h"

namespace testing_support {

// What a server presents: a certificate chain and the leaf's private key, as PEM. The daemons
// load them as they are; one that is expired or not yet valid is served all the same.
struct ServerTls {
  std::string chain_pem;  // the leaf first, then the intermediates the server sends
  std::string key_pem;    // the leaf's private key
};

// The leaf's certificate and key, followed by `intermediates` in the order given.
ServerTls TlsOf(const TestCert& leaf, const std::vector<TestCert>& intermediates = {});

// How long a daemon may take from its start until it accepts connections (MariaDB and
// PostgreSQL take a second or two, more on a loaded machine).
inline constexpr std::chrono::seconds kListenLimit{60};

class RealServer {
 public:
  RealServer() = default;
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;
  // Stops the daemons (last started first), then removes the directory.
  ~RealServer();

  // The port of the listener for `scheme` ("imap", "imaps", ...); 0, failing the test, when the
  // server has no such listener.
  int port(std::string_view scheme) const;
  // Each scheme this server offers, with its port.
  const std::map<std::string, int, std::less<>>& listeners() const { return listeners_; }
  // The directory the daemons' configuration, data and logs live in.
  const std::string& directory() const { return dir_.path(); }

  // The end of each log the daemons wrote (*.log, *.out in the directory), for failure messages.
  std::string Logs() const;

  // For the starters. A free port on 127.0.0.1 for `scheme`'s listener.
  int Listen(const std::string& scheme);
  // Writes `content` to `name` in the directory, owned by `user` (empty: root) with `mode`.
  platform::Result<std::string> WriteFile(const std::string& name, const std::string& content,
                                          const std::string& user = "", mode_t mode = 0644) const;
  // Makes the directory `name` in the directory, owned by `user` (empty: root) with `mode`.
  platform::Result<std::string> MakeDirectory(const std::string& name, const std::string& user = "",
                                              mode_t mode = 0755) const;
  // Runs `command` to its end (a set-up step such as initdb), bounded by `limit`.
  platform::Status RunStep(const DaemonCommand& command, std::chrono::milliseconds limit) const;
  // Starts `command` and waits until the listeners of `schemes` accept connections.
  platform::Status RunDaemon(DaemonCommand command, const std::vector<std::string>& schemes);

 private:
  TempDir dir_;  // declared first: removed after the daemons have ended
  std::map<std::string, int, std::less<>> listeners_;
  std::vector<std::unique_ptr<DaemonProcess>> daemons_;
};

using ServerSetUp = std::function<platform::Status(RealServer&)>;

// Makes a RealServer and runs `set_up` on it. A start that fails is tried again, up to three
// times, in a fresh directory with other ports: a port found free may be taken before the daemon
// binds it. The error of the last try is returned.
platform::Result<std::unique_ptr<RealServer>> StartServer(const ServerSetUp& set_up);

// Whether `program` is installed; a test that needs a server calls it first and skips when not:
//   if (!ServerInstalled(kDovecotProgram)) GTEST_SKIP() << ...;
bool ServerInstalled(const std::string& program);

}  // namespace testing_support
