// Prosody, the XMPP server, for clients:
//
//   auto server = StartProsody(TlsOf(ca.Issue({})));
//   (*server)->port("xmpp")       a client stream, then <starttls/> (RFC 6120), as on port 5222
//   (*server)->port("xmpps")      TLS from the first byte (XEP-0368), as on port 5223
//
// It serves the domain "localhost" (the stream's "to"), with no users and no server-to-server
// connections.
#pragma once

#include <memory>

#include "platform/base/error.h"
#include "testing/real_server.h"

namespace testing_support {

inline constexpr const char* kProsodyProgram = "/usr/bin/prosody";

platform::Result<std::unique_ptr<RealServer>> StartProsody(const ServerTls& tls);

}  // namespace testing_support
