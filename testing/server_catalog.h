// Every real server the tests start, with the listeners it offers, for tests that run the same
// case against each of them (TEST_P over kServers).
#pragma once

#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "platform/base/error.h"
#include "testing/real_server.h"

namespace testing_support {

using ServerStarter = platform::Result<std::unique_ptr<RealServer>> (*)(const ServerTls&);

struct ServerCase {
  const char* name;                // a test name part: "Exim", "Dovecot", ...
  std::string (*program)();        // the daemon's program, to skip when it is not installed
  ServerStarter start;
  std::set<std::string> schemes;   // every listener the server offers
};

extern const ServerCase kServers[7];

void PrintTo(const ServerCase& server, std::ostream* out);

// s_client's -starttls name for a listener's opening; empty for TLS from the first byte.
std::string StartTlsName(const std::string& scheme);

}  // namespace testing_support
