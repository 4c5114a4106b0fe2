// Dovecot, the IMAP and POP3 server, with each protocol both ways:
//
//   auto server = StartDovecot(TlsOf(ca.Issue({})));
//   (*server)->port("imap")    STARTTLS (RFC 3501), as on port 143
//   (*server)->port("imaps")   TLS from the first byte, as on port 993
//   (*server)->port("pop3")    STLS (RFC 2595), as on port 110
//   (*server)->port("pop3s")   TLS from the first byte, as on port 995
//
// It has no users, so no login succeeds: the handshake is all it is for.
#pragma once

#include <memory>

#include "platform/base/error.h"
#include "testing/real_server.h"

namespace testing_support {

inline constexpr const char* kDovecotProgram = "/usr/sbin/dovecot";

platform::Result<std::unique_ptr<RealServer>> StartDovecot(const ServerTls& tls);

}  // namespace testing_support
