// Exim, the SMTP server: STARTTLS on a plain port and TLS from the first byte on another.
//
//   auto server = StartExim(TlsOf(ca.Issue({})));
//   (*server)->port("smtp")    EHLO, then STARTTLS (RFC 3207), as on ports 25 and 587
//   (*server)->port("smtps")   TLS from the first byte, as on port 465
//
// It greets as "localhost", accepts no mail (every recipient is refused) and looks up no names.
// Exim is the SMTP server here because it starts as root in a fraction of a second from one
// configuration file of its own, with its spool, logs and process id file in the test's directory
// (Postfix needs a configuration directory, a queue tree and its own users set up; OpenSMTPD
// keeps its queue in the system's spool directory).
#pragma once

#include <memory>

#include "platform/base/error.h"
#include "testing/real_server.h"

namespace testing_support {

inline constexpr const char* kEximProgram = "/usr/sbin/exim4";

struct EximOptions {
  // False: the EHLO answer does not list STARTTLS (a server that offers no TLS on its plain
  // port); "smtps" still serves TLS.
  bool offer_starttls = true;
};

platform::Result<std::unique_ptr<RealServer>> StartExim(const ServerTls& tls, const EximOptions& options = {});

}  // namespace testing_support
