#include "testing/exim_server.h"

#include <string>

namespace testing_support {

platform::Result<std::unique_ptr<RealServer>> StartExim(const ServerTls& tls, const EximOptions& options) {
  return StartServer([&tls, &options](RealServer& server) -> platform::Status {
    const std::string dir = server.directory();
    const int smtp = server.Listen("smtp");
    const int smtps = server.Listen("smtps");
    // Exim reads its certificate and writes its spool and logs as its own user.
    for (const char* name : {"spool", "log"}) {
      if (auto made = server.MakeDirectory(name, "Debian-exim", 0750); !made) return std::unexpected(made.error());
    }
    auto cert = server.WriteFile("cert.pem", tls.chain_pem);
    auto key = server.WriteFile("key.pem", tls.key_pem, "Debian-exim", 0600);
    if (!cert || !key) return std::unexpected(!cert ? cert.error() : key.error());
    auto config = server.WriteFile(
        "exim.conf",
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
    // -bdf: the listening daemon, in the foreground; no queue runs.
    return server.RunDaemon({.argv = {kEximProgram, "-C", *config, "-bdf"},
                             .log_path = dir + "/exim.out"},
                            {"smtp", "smtps"});
  });
}

}  // namespace testing_support
