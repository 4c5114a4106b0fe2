#include "testing/vsftpd_server.h"

#include <string>

namespace testing_support {

platform::Result<std::unique_ptr<RealServer>> StartVsftpd(const ServerTls& tls) {
  return StartServer([&tls](RealServer& server) -> platform::Status {
    const std::string dir = server.directory();
    auto cert = server.WriteFile("cert.pem", tls.chain_pem);
    auto key = server.WriteFile("key.pem", tls.key_pem, "", 0600);
    auto users = server.WriteFile("users", "");
    auto empty = server.MakeDirectory("empty", "", 0555);
    if (!cert || !key || !users || !empty) {
      return std::unexpected(!cert ? cert.error() : !key ? key.error() : !users ? users.error() : empty.error());
    }
    for (const std::string scheme : {"ftp", "ftps"}) {
      auto config = server.WriteFile(
          scheme + ".conf",
          "listen=YES\n"
          "listen_ipv6=NO\n"
          "listen_address=127.0.0.1\n"
          "listen_port=" + std::to_string(server.Listen(scheme)) + "\n"
          "background=NO\n"
          // vsftpd starts only when some login is possible: local users, of whom the list
          // lets none in.
          "anonymous_enable=NO\n"
          "local_enable=YES\n"
          "userlist_enable=YES\n"
          "userlist_deny=NO\n"
          "userlist_file=" + *users + "\n"
          "secure_chroot_dir=" + *empty + "\n"
          "xferlog_enable=NO\n"
          "vsftpd_log_file=" + dir + "/" + scheme + ".log\n"
          "ssl_enable=YES\n"
          "rsa_cert_file=" + *cert + "\n"
          "rsa_private_key_file=" + *key + "\n"
          // The built-in default names a single cipher that current OpenSSL no longer offers.
          "ssl_ciphers=HIGH\n" +
          (scheme == "ftps" ? "implicit_ssl=YES\n" : ""));
      if (!config) return std::unexpected(config.error());
      if (auto started = server.RunDaemon({.argv = {kVsftpdProgram, *config}, .log_path = dir + "/" + scheme + ".out"},
                                          {scheme});
          !started) {
        return started;
      }
    }
    return {};
  });
}

}  // namespace testing_support
