/*
 * Runs the plain-text opening of the chosen protocol: it wraps the socket, deadline and scheme
 * name in a stream that lives for this one call, hands it to the protocol's function and returns
 * that function's status.
 */
#include "platform/net/opening/opening.h"

#include "platform/net/opening/opening_stream.h"
#include "platform/net/opening/protocols.h"

namespace platform {

Status SpeakOpening(Opening opening, int fd, const Context& deadline, std::string_view server_name) {
  using namespace opening;
  const auto speak = [&](std::string_view scheme, auto protocol) {
    OpeningStream stream(fd, deadline, scheme);
    return protocol(stream);
  };
  switch (opening) {
    case Opening::kNone: return {};
    case Opening::kSmtp: return speak("smtp", SpeakSmtp);
    case Opening::kImap: return speak("imap", SpeakImap);
    case Opening::kPop3: return speak("pop3", SpeakPop3);
    case Opening::kFtp: return speak("ftp", SpeakFtp);
    case Opening::kLdap: return speak("ldap", SpeakLdap);
    case Opening::kPostgres: return speak("postgres", SpeakPostgres);
    case Opening::kMysql: return speak("mysql", SpeakMysql);
    case Opening::kXmpp:
      // The lambda passes on server_name, which the other protocols do not take.
      return speak("xmpp", [&](OpeningStream& stream) { return SpeakXmpp(stream, server_name); });
  }
  // Reached only by a value outside the enumerators.
  return Fail("unknown protocol opening");
}

}  // namespace platform
