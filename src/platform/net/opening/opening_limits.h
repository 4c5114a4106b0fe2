// The bounds on what a server may send during a protocol opening. Time is bounded by the
// caller's deadline; these bound the bytes.
#pragma once

#include "platform/base/byte_limit.h"

namespace platform::opening {

// One reply line of a text protocol (SMTP, IMAP, POP3, FTP), or one XML tag of XMPP with the
// text before it, terminator included. SMTP allows 512 bytes a reply line, but real greetings
// and IMAP capability lists run longer; 4 KiB leaves them room while no line holds much memory.
inline constexpr ByteLimit kMaxLine{4096, "4 KiB"};

// One length-prefixed message (LDAP, PostgreSQL, MySQL). The messages of the openings are a few
// hundred bytes: a MySQL handshake, an LDAP response with its diagnostic text, a PostgreSQL
// error.
inline constexpr ByteLimit kMaxMessage{16384, "16 KiB"};

// Everything the server sends in one opening. A long banner, a capability list and the answer
// to STARTTLS take a few KiB; the bound ends a server that sends valid lines without end long
// before the deadline would.
inline constexpr ByteLimit kMaxOpening{65536, "64 KiB"};

}  // namespace platform::opening
