// TCP connections made within an operation's deadline, name resolution included.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/unique_fd.h"
#include "platform/net/resolve.h"

namespace platform {

// A TCP connection to `host` (a host name, or an IPv4 or IPv6 address without brackets) on
// `port`: the name is resolved (Resolve), then each address is tried in turn until one accepts.
// The socket is non-blocking and close-on-exec, with TCP_NODELAY. No proxy is used.
//
// A refused or failed connection gives the first address's reason, "dial tcp 127.0.0.1:1:
// connect: connection refused"; a failed lookup the lookup's error. When the deadline passes,
// during the lookup or a connection attempt, the error is exactly kDeadlineExceeded.
Result<UniqueFd> Dial(const Context& deadline, std::string_view host, uint16_t port,
                      const Lookup& lookup = SystemLookup);

}  // namespace platform
