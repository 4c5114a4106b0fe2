/*
 * Starts slapd on two loopback ports, one for plain LDAP and one for LDAPS, both using the
 * certificate and key written into the server's own directory. The ports are reserved first, then
 * the files are written, and the daemon is run last because its command line needs both.
 */
#include "testing/slapd_server.h"

#include <string>

namespace testing_support {

platform::Result<std::unique_ptr<RealServer>> StartSlapd(const ServerTls& tls) {
  return StartServer([&tls](RealServer& server) -> platform::Status {
    const std::string dir = server.directory();
    const std::string urls = "ldap://127.0.0.1:" + std::to_string(server.Listen("ldap")) +
                             "/ ldaps://127.0.0.1:" + std::to_string(server.Listen("ldaps")) + "/";
    auto cert = server.WriteFile("cert.pem", tls.chain_pem);
    auto key = server.WriteFile("key.pem", tls.key_pem, "", 0600);
    // Both writes have been tried by now; when both failed, the certificate's error is the one
    // returned.
    if (!cert || !key) return std::unexpected(!cert ? cert.error() : key.error());
    auto config = server.WriteFile("slapd.conf",
                                   "pidfile " + dir + "/slapd.pid\n"
                                   "argsfile " + dir + "/slapd.args\n"
                                   "TLSCertificateFile " + *cert + "\n"
                                   "TLSCertificateKeyFile " + *key + "\n");
    if (!config) return std::unexpected(config.error());
    // -d 0: stays in the foreground, logging nothing but failures; no -u: runs as root.
    return server.RunDaemon({.argv = {kSlapdProgram, "-d", "0", "-f", *config, "-h", urls},
                             .log_path = dir + "/slapd.out"},
                            {"ldap", "ldaps"});
  });
}

}  // namespace testing_support
