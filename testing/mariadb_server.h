// MariaDB, with TLS:
//
//   auto server = StartMariadb(TlsOf(ca.Issue({})));
//   (*server)->port("mysql")   the SSL request of the connection phase, as on port 3306
//
// It starts on an empty data directory with InnoDB off and without privilege tables (no
// mariadb-install-db: a quarter of a second instead of several), so no login succeeds; the handshake,
// which comes before the login, is all it is for. Client names are not looked up.
#pragma once

#include <memory>

#include "platform/base/error.h"
#include "testing/real_server.h"

namespace testing_support {

inline constexpr const char* kMariadbProgram = "/usr/sbin/mariadbd";

platform::Result<std::unique_ptr<RealServer>> StartMariadb(const ServerTls& tls);

}  // namespace testing_support
