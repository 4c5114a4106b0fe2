/*
 * Writes a certificate, a key, an empty user list and a configuration into the server's directory,
 * then runs Dovecot on them. The ports are reserved while the configuration text is built, and the
 * same four names are handed to RunDaemon at the end. The first step that fails ends the setup
 * with its error.
 */
#include "testing/dovecot_server.h"

#include <string>

namespace testing_support {

platform::Result<std::unique_ptr<RealServer>> StartDovecot(const ServerTls& tls) {
  return StartServer([&tls](RealServer& server) -> platform::Status {
    const std::string dir = server.directory();
    // Reserves a port under the name `scheme` and gives the block that listens on it; `tls_first`
    // adds the line that starts TLS at connection.
    const auto listener = [&server](const std::string& scheme, bool tls_first) {
      return "  inet_listener " + scheme + " {\n    port = " + std::to_string(server.Listen(scheme)) +
             "\n" + (tls_first ? "    ssl = yes\n" : "") + "  }\n";
    };
    auto cert = server.WriteFile("cert.pem", tls.chain_pem);
    auto key = server.WriteFile("key.pem", tls.key_pem, "", 0600);
    if (!cert || !key) return std::unexpected(!cert ? cert.error() : key.error());
    // An empty user list: no login succeeds.
    auto users = server.WriteFile("users", "");
    if (!users) return std::unexpected(users.error());
    // In ssl_cert and ssl_key the "<" makes Dovecot read the value from the file named after it.
    auto config = server.WriteFile(
        "dovecot.conf",
        // Dovecot's runtime sockets, state and log stay in the test's directory; the instance
        // name keeps it apart from a system Dovecot in the listings of doveadm.
        "base_dir = " + dir + "/run\n"
        "state_dir = " + dir + "/state\n"
        "log_path = " + dir + "/dovecot.log\n"
        "instance_name = lapsewatch-test\n"
        "protocols = imap pop3\n"
        "listen = 127.0.0.1\n"
        "ssl = yes\n"
        "ssl_cert = <" + *cert + "\n"
        "ssl_key = <" + *key + "\n"
        "passdb {\n  driver = passwd-file\n  args = " + *users + "\n}\n"
        "userdb {\n  driver = passwd-file\n  args = " + *users + "\n}\n"
        "service imap-login {\n" + listener("imap", false) + listener("imaps", true) + "}\n"
        "service pop3-login {\n" + listener("pop3", false) + listener("pop3s", true) + "}\n");
    if (!config) return std::unexpected(config.error());
    // -F keeps Dovecot in the foreground, so the process started here stays the server itself.
    return server.RunDaemon({.argv = {kDovecotProgram, "-F", "-c", *config},
                             .log_path = dir + "/dovecot.out"},
                            {"imap", "imaps", "pop3", "pop3s"});
  });
}

}  // namespace testing_support
