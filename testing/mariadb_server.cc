/*
 * Prepares a data directory and the certificate files inside a RealServer, then has it run
 * mariadbd in the foreground of that directory on a port reserved beforehand.
 */
#include "testing/mariadb_server.h"

#include <string>

namespace testing_support {

platform::Result<std::unique_ptr<RealServer>> StartMariadb(const ServerTls& tls) {
  return StartServer([&tls](RealServer& server) -> platform::Status {
    const std::string dir = server.directory();
    // The name given here is the one passed to RunDaemon at the end and the one tests ask the port
    // by.
    const int port = server.Listen("mysql");
    auto data = server.MakeDirectory("data", "", 0700);
    auto cert = server.WriteFile("cert.pem", tls.chain_pem);
    auto key = server.WriteFile("key.pem", tls.key_pem, "", 0600);
    // All three are attempted before this check, and the first failure in the order data,
    // certificate, key is reported. The paths are dereferenced only after it.
    if (!data || !cert || !key) return std::unexpected(!data ? data.error() : !cert ? cert.error() : key.error());
    // --no-defaults first: no option file of the system's is read.
    return server.RunDaemon({.argv = {kMariadbProgram, "--no-defaults", "--user=root",
                                      "--datadir=" + *data, "--socket=" + dir + "/mysqld.sock",
                                      "--pid-file=" + dir + "/mysqld.pid", "--bind-address=127.0.0.1",
                                      "--port=" + std::to_string(port), "--skip-grant-tables",
                                      "--skip-name-resolve", "--innodb=OFF", "--default-storage-engine=Aria",
                                      "--default-tmp-storage-engine=Aria", "--ssl-cert=" + *cert,
                                      "--ssl-key=" + *key, "--log-error=" + dir + "/mariadb.log"},
                             .log_path = dir + "/mariadb.out"},
                            {"mysql"});
  });
}

}  // namespace testing_support
