// The client side of a TLS handshake (TLS 1.2 or 1.3) on a connected socket, with the chain
// that the verification of the server's certificates built. Nothing is sent after the handshake
// but the closing alert.
#pragma once

#include <openssl/x509_vfy.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/byte_limit.h"
#include "platform/base/context.h"
#include "platform/base/error.h"

namespace platform {

// The most a server may send during one handshake: far more than any certificate chain.
inline constexpr ByteLimit kHandshakeLimit{256 * 1024, "256 KiB"};

struct TlsClientOptions {
  // The name the server's certificate must be valid for: a host name, also sent as the server
  // name (SNI), or an IPv4 or IPv6 address (without brackets), for which no server name is sent.
  std::string_view server_name;
  // The store the chain is verified against, with its flags; shared, never changed here.
  X509_STORE* trust_store = nullptr;
  // A certificate past its not-after, other than the trust anchor of a longer chain, does not
  // fail the verification; the caller reports its date. Every other fault still fails, a
  // certificate that is not yet valid included.
  bool accept_expired = false;
};

// One certificate of the verified chain.
struct ChainCertificate {
  std::string der;
  bool sent = false;  // the server sent it, rather than the trust store supplying it
};

// Makes the handshake on `fd` (connected, non-blocking; left open for the caller to close) and
// returns the verified chain: the server's own certificate first, the trust anchor last. Every
// wait ends at `deadline` (then the error is exactly kDeadlineExceeded), and what the server
// sends is bounded by kHandshakeLimit. Safe to call from any number of threads at once: the
// TLS context is made once and shared, each handshake has a connection of its own.
//
// Errors: "tls: failed to verify certificate: x509: ..." (VerifyError), "tls: the server closed
// the connection during the handshake", "tls: handshake failed: <OpenSSL's reason>".
Result<std::vector<ChainCertificate>> TlsHandshake(int fd, const Context& deadline, const TlsClientOptions& options);

}  // namespace platform
