// PostgreSQL, with ssl = on:
//
//   auto server = StartPostgres(TlsOf(ca.Issue({})));
//   (*server)->port("postgres")   SSLRequest, then TLS, as on port 5432
//
// Each start makes a new cluster with initdb, run as the postgres user into the test's
// directory (a few seconds: most of a start). Its socket directory is the test's directory too.
#pragma once

#include <memory>
#include <string>

#include "platform/base/error.h"
#include "testing/real_server.h"

namespace testing_support {

// The postgres program of the newest installed major version, or "" when there is none.
std::string PostgresProgram();

platform::Result<std::unique_ptr<RealServer>> StartPostgres(const ServerTls& tls);

}  // namespace testing_support
