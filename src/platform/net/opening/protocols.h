// The openings of each protocol, one file each, spoken through an OpeningStream whose scheme
// names the protocol. Each returns once the server has agreed to start TLS and nothing more has
// come (see SpeakOpening in opening.h).
#pragma once

#include <string_view>

#include "platform/base/error.h"
#include "platform/net/opening/opening_stream.h"

namespace platform::opening {

Status SpeakSmtp(OpeningStream& stream);
Status SpeakImap(OpeningStream& stream);
Status SpeakPop3(OpeningStream& stream);
Status SpeakFtp(OpeningStream& stream);
Status SpeakLdap(OpeningStream& stream);
Status SpeakPostgres(OpeningStream& stream);
Status SpeakMysql(OpeningStream& stream);
// `server_name` is the `to` of the client's stream header.
Status SpeakXmpp(OpeningStream& stream, std::string_view server_name);

}  // namespace platform::opening
