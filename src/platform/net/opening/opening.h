// The plain-text opening of a protocol that turns TLS on after a few exchanges of its own
// (STARTTLS and its kin), spoken as the client on a connected socket, up to the moment the TLS
// handshake may begin.
#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace platform {

enum class Opening {
  kNone,      // TLS from the first byte: nothing is spoken
  kSmtp,      // EHLO, then STARTTLS (RFC 3207)
  kImap,      // STARTTLS (RFC 3501)
  kPop3,      // STLS (RFC 2595)
  kFtp,       // AUTH TLS (RFC 4217)
  kLdap,      // the StartTLS extended operation (RFC 4511)
  kPostgres,  // SSLRequest
  kMysql,     // the SSL request of the connection phase
  kXmpp,      // a client stream and <starttls/> (RFC 6120)
};

// Speaks `opening` on `fd`, a connected TCP socket in non-blocking mode, until the server has
// agreed to start TLS; for kNone it returns at once. Every wait ends at `deadline`, and what the
// server may send is bounded (a line or message, and the whole opening). `server_name` is the
// name the client connects to, for the protocols that name it (the `to` of an XMPP stream).
//
// On success the server's last answer has been read to its exact end and nothing after it: the
// next byte on the socket belongs to the TLS handshake. A server that sent more before the
// handshake fails the opening, since such bytes could only be injected plain text.
//
// Errors begin with the protocol's scheme name and say what failed in the user's terms, with any
// text of the server's written by Quote: "smtp: no STARTTLS in the server's EHLO answer",
// "imap: STARTTLS refused: \"a1 NO not now\"". When the deadline passes the error is exactly
// kDeadlineExceeded, so that the caller can name its own deadline.
Status SpeakOpening(Opening opening, int fd, const Context& deadline, std::string_view server_name);

}  // namespace platform
