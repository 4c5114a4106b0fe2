/*
 * Starts a throwaway PostgreSQL cluster for a test. The newest installed server program is found
 * first, and initdb is taken from the same directory, so both have the same major version. The
 * set-up callback given to StartServer picks a port, writes the certificate and key, runs initdb
 * to its end and only then starts the daemon on the new data directory. An error at one of these
 * steps is returned to StartServer, which runs the callback again on a new RealServer.
 */
#include "testing/postgres_server.h"

#include <csignal>
#include <filesystem>

namespace testing_support {

std::string PostgresProgram() {
  // Debian installs each major version under /usr/lib/postgresql/<version>/bin.
  std::error_code ignored;
  std::string newest;
  // Lower than a parsed version can be, so the first directory that holds the program is taken.
  int newest_version = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string version = entry.path().filename().string();
    const std::string program = entry.path().string() + "/bin/postgres";
    // Must come before std::stoi, which throws on a name that does not start with a number.
    if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos) continue;
    // Compared as numbers: 15 beats 9, while as text "9" would sort after "15". A version
    // directory without bin/postgres is passed over.
    if (std::stoi(version) > newest_version && std::filesystem::exists(program, ignored)) {
      newest_version = std::stoi(version);
      newest = program;
    }
  }
  return newest;
}

platform::Result<std::unique_ptr<RealServer>> StartPostgres(const ServerTls& tls) {
  const std::string program = PostgresProgram();
  if (program.empty()) return platform::Fail("PostgreSQL is not installed");
  const std::string bin = std::filesystem::path(program).parent_path().string();
  return StartServer([&](RealServer& server) -> platform::Status {
    const std::string dir = server.directory();
    // Only chooses and records the number; the daemon binds it later, through the port= setting
    // below.
    const int port = server.Listen("postgres");
    auto home = server.MakeDirectory("postgres", "postgres", 0700);
    if (!home) return std::unexpected(home.error());
    // The server refuses a key that others may read.
    auto cert = server.WriteFile("postgres/cert.pem", tls.chain_pem, "postgres", 0644);
    auto key = server.WriteFile("postgres/key.pem", tls.key_pem, "postgres", 0600);
    if (!cert || !key) return std::unexpected(!cert ? cert.error() : key.error());
    const std::string data = *home + "/data";
    // --no-sync: the cluster lives as long as the test; trust: only the handshake is tried.
    if (auto made = server.RunStep({.argv = {bin + "/initdb", "-D", data, "-U", "postgres", "--auth=trust",
                                             "--no-sync", "--no-instructions", "-E", "UTF8", "--locale=C"},
                                    .log_path = dir + "/initdb.log",
                                    .user = "postgres",
                                    .working_directory = *home},
                                   kListenLimit);
        !made) {
      return made;
    }
    // SIGINT is the fast shutdown: it ends the sessions instead of waiting for them.
    return server.RunDaemon({.argv = {program, "-D", data, "-c", "listen_addresses=127.0.0.1",
                                      "-c", "port=" + std::to_string(port),
                                      "-c", "unix_socket_directories=" + *home,
                                      "-c", "ssl=on", "-c", "ssl_cert_file=" + *cert,
                                      "-c", "ssl_key_file=" + *key, "-c", "fsync=off"},
                             .log_path = dir + "/postgres.log",
                             .user = "postgres",
                             .working_directory = *home,
                             .stop_signal = SIGINT},
                            {"postgres"});
  });
}

}  // namespace testing_support
