#include "testing/exim_server.h"

#include <pwd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/system/file.h"

namespace testing_support {
namespace {

constexpr const char* kEximUser = "Debian-exim";  // the user Exim's package makes

// Exim drops to this user to read its key and write its spool. An unpacked Exim comes without
// its package's user, so it runs as the base system's mail user.
std::string EximUser() { return ::getpwnam(kEximUser) ? kEximUser : "mail"; }

// Exim looks its package's user and group up as it starts, whatever its configuration says.
// Where the machine has none, the daemon sees copies of /etc/passwd and /etc/group that name the
// mail user and group so too (in its own mount namespace; the machine's files stay as they are).
platform::Result<std::vector<std::pair<std::string, std::string>>> AccountFilesWithEximUser(RealServer& server) {
  if (::getpwnam(kEximUser)) return std::vector<std::pair<std::string, std::string>>{};
  const passwd* mail = ::getpwnam("mail");
  if (!mail) return platform::Fail("no user mail on this machine");
  const std::string uid = std::to_string(mail->pw_uid), gid = std::to_string(mail->pw_gid);
  std::vector<std::pair<std::string, std::string>> binds;
  for (const auto& [file, entry] :
       {std::pair<std::string, std::string>{"passwd", uid + ":" + gid + "::/nonexistent:/usr/sbin/nologin"},
        std::pair<std::string, std::string>{"group", gid + ":"}}) {
    const std::string system = "/etc/" + file;
    auto text = platform::ReadFile(system);
    if (!text) return std::unexpected(text.error());
    auto copy = server.WriteFile(file, *text + kEximUser + ":x:" + entry + "\n");
    if (!copy) return std::unexpected(copy.error());
    binds.emplace_back(*copy, system);
  }
  return binds;
}

}  // namespace

std::string EximProgram() {
  for (const std::string& program : {std::string("/usr/sbin/exim4"), UnpackedServer("exim4", "/usr/sbin/exim4")}) {
    if (ServerInstalled(program)) return program;
  }
  return "";
}

platform::Result<std::unique_ptr<RealServer>> StartExim(const ServerTls& tls, const EximOptions& options) {
  const std::string program = EximProgram();
  if (program.empty()) return platform::Fail("Exim is not installed");
  const std::string user = EximUser();
  return StartServer([&](RealServer& server) -> platform::Status {
    const std::string dir = server.directory();
    const int smtp = server.Listen("smtp");
    const int smtps = server.Listen("smtps");
    // Exim reads its certificate and writes its spool and logs as its own user.
    for (const char* name : {"spool", "log"}) {
      if (auto made = server.MakeDirectory(name, user, 0750); !made) return std::unexpected(made.error());
    }
    auto cert = server.WriteFile("cert.pem", tls.chain_pem);
    auto key = server.WriteFile("key.pem", tls.key_pem, user, 0600);
    if (!cert || !key) return std::unexpected(!cert ? cert.error() : key.error());
    auto config = server.WriteFile(
        "exim.conf",
        "exim_user = " + user + "\n"
        "exim_group = " + user + "\n"
        "primary_hostname = localhost\n"
        "spool_directory = " + dir + "/spool\n"
        "log_file_path = " + dir + "/log/%slog\n"
        "pid_file_path = " + dir + "/exim.pid\n"
        "keep_environment =\n"
        "local_interfaces = 127.0.0.1\n"
        "daemon_smtp_ports = " + std::to_string(smtp) + " : " + std::to_string(smtps) + "\n"
        "tls_on_connect_ports = " + std::to_string(smtps) + "\n"
        "tls_advertise_hosts = " + std::string(options.offer_starttls ? "*" : "") + "\n"
        "tls_certificate = " + *cert + "\n"
        "tls_privatekey = " + *key + "\n"
        // No reverse lookups of clients, no ident queries: nothing but loopback is asked.
        "host_lookup =\n"
        "rfc1413_hosts =\n"
        "acl_smtp_rcpt = refuse_all\n"
        "begin acl\n"
        "refuse_all:\n"
        "  deny\n");
    if (!config) return std::unexpected(config.error());
    auto binds = AccountFilesWithEximUser(server);
    if (!binds) return std::unexpected(binds.error());
    // -bdf: the listening daemon, in the foreground; no queue runs.
    return server.RunDaemon({.argv = {program, "-C", *config, "-bdf"},
                             .log_path = dir + "/exim.out",
                             .bind_files = *binds},
                            {"smtp", "smtps"});
  });
}

}  // namespace testing_support
