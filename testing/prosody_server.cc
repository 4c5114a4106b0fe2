/*
 * Starts Prosody with a configuration written for the one test. The callback chooses two ports,
 * prepares the directories, certificate and key, and builds their paths and port numbers into the
 * configuration text. The daemon is started last, and the start succeeds once both ports accept
 * connections. Any failure goes back to StartServer, which may run the whole callback again.
 */
#include "testing/prosody_server.h"

#include <string>

namespace testing_support {

platform::Result<std::unique_ptr<RealServer>> StartProsody(const ServerTls& tls) {
  // Capturing tls by reference is enough: StartServer runs the callback only before it returns.
  return StartServer([&tls](RealServer& server) -> platform::Status {
    const std::string dir = server.directory();
    const int xmpp = server.Listen("xmpp");
    const int xmpps = server.Listen("xmpps");
    auto data = server.MakeDirectory("data", "prosody", 0700);
    auto certs = server.MakeDirectory("certs", "", 0755);
    auto cert = server.WriteFile("cert.pem", tls.chain_pem);
    // Only the prosody user may read the key, while the certificate above keeps the defaults, root
    // and 0644.
    auto key = server.WriteFile("key.pem", tls.key_pem, "prosody", 0600);
    // Has to precede the configuration, which dereferences these results. When several failed, the
    // first in the order of creation is reported.
    if (!data || !certs || !cert || !key) {
      return std::unexpected(!data ? data.error() : !certs ? certs.error() : !cert ? cert.error() : key.error());
    }
    auto config = server.WriteFile(
        "prosody.cfg.lua",
        // Prosody refuses root unless told; it runs in the foreground of its namespace.
        "run_as_root = true\n"
        "daemonize = false\n"
        "pidfile = \"" + dir + "/prosody.pid\"\n"
        "data_path = \"" + *data + "\"\n"
        "log = { info = \"" + dir + "/prosody.log\" }\n"
        "interfaces = { \"127.0.0.1\" }\n"
        "local_interfaces = { \"127.0.0.1\" }\n"
        "c2s_ports = { " + std::to_string(xmpp) + " }\n"
        "c2s_direct_tls_ports = { " + std::to_string(xmpps) + " }\n"
        "s2s_ports = { }\n"
        "modules_enabled = { \"tls\" }\n"
        "modules_disabled = { \"s2s\", \"offline\" }\n"
        "certificates = \"" + *certs + "\"\n"
        "ssl = { certificate = \"" + *cert + "\", key = \"" + *key + "\" }\n"
        "VirtualHost \"localhost\"\n");
    if (!config) return std::unexpected(config.error());
    return server.RunDaemon({.argv = {kProsodyProgram, "--config", *config, "-F"},
                             .log_path = dir + "/prosody.out"},
                            {"xmpp", "xmpps"});
  });
}

}  // namespace testing_support
