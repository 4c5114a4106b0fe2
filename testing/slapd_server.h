// OpenLDAP's slapd, the directory server:
//
//   auto server = StartSlapd(TlsOf(ca.Issue({})));
//   (*server)->port("ldap")    the StartTLS extended operation (RFC 4511), as on port 389
//   (*server)->port("ldaps")   TLS from the first byte, as on port 636
//
// It serves no database: only its root DSE answers, which is all a handshake needs. Debian's
// slapd uses GnuTLS, which loads a certificate whatever its validity.
#pragma once

#include <memory>

#include "platform/base/error.h"
#include "testing/real_server.h"

namespace testing_support {

inline constexpr const char* kSlapdProgram = "/usr/sbin/slapd";

platform::Result<std::unique_ptr<RealServer>> StartSlapd(const ServerTls& tls);

}  // namespace testing_support
