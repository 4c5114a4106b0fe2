// The `endpoint` check: the certificate of any TLS service, reached at SCHEME://HOST[:PORT]
// [?sni=NAME], with the protocol's own opening before TLS where the scheme has one.
#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "platform/base/time_limit.h"
#include "resource/check_result.h"

namespace resource {

// Connects (name resolution, each address in turn), speaks the scheme's opening, makes the TLS
// handshake with the server name, verifies the chain against the process's trust store and the
// name, and reports the server's certificate: its subject common name, else its first DNS name,
// and its not-after. A certificate the server sent that is part of the verified chain, other
// than the trust anchor, and expires before the server's own is reported instead, as "<server's
// name> via <its name>". An expired certificate on a chain and name that otherwise verify is
// reported with its date; every other fault is an error. Nothing is sent after the handshake,
// and no proxy is used. The whole line has the endpoint deadline (settings::kEndpointDeadline);
// when it passes the error is "endpoint: no answer within 10 s". Safe to call from several
// threads at once.
CheckResult CheckEndpoint(const platform::Context& ctx, std::string_view location);

// The same under another deadline for the whole line.
CheckResult CheckEndpointWithin(const platform::Context& ctx, std::string_view location,
                                const platform::TimeLimit& deadline);

}  // namespace resource
