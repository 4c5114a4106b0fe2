// vsftpd, the FTP server, as two daemons on the same certificate:
//
//   auto server = StartVsftpd(TlsOf(ca.Issue({})));
//   (*server)->port("ftp")    AUTH TLS (RFC 4217), as on port 21
//   (*server)->port("ftps")   TLS from the first byte (implicit FTPS), as on port 990
//
// No login succeeds (the list of users allowed in is empty).
#pragma once

#include <memory>

#include "platform/base/error.h"
#include "testing/real_server.h"

namespace testing_support {

inline constexpr const char* kVsftpdProgram = "/usr/sbin/vsftpd";

platform::Result<std::unique_ptr<RealServer>> StartVsftpd(const ServerTls& tls);

}  // namespace testing_support
