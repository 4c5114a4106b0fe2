// A stand-in for the protocol openings, until they are built: TLS from the first byte needs none,
// and every other opening fails at once with "<scheme>: opening not built".
#include <string>

#include "platform/net/opening/opening.h"

namespace platform {
namespace {

std::string_view SchemeOf(Opening opening) {
  switch (opening) {
    case Opening::kNone: return "tls";
    case Opening::kSmtp: return "smtp";
    case Opening::kImap: return "imap";
    case Opening::kPop3: return "pop3";
    case Opening::kFtp: return "ftp";
    case Opening::kLdap: return "ldap";
    case Opening::kPostgres: return "postgres";
    case Opening::kMysql: return "mysql";
    case Opening::kXmpp: return "xmpp";
  }
  return "opening";
}

}  // namespace

Status SpeakOpening(Opening opening, int, const Context&, std::string_view) {
  if (opening == Opening::kNone) return {};
  return Fail(std::string(SchemeOf(opening)) + ": opening not built");
}

}  // namespace platform
