// Waiting for a descriptor (a socket, a pipe, standard input) under an operation's deadline.
#pragma once

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace platform {

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or has an error or hang-up for the
// next read or write to find. Fails with a deadline error once the deadline has passed; without a
// deadline it waits as long as it takes. A failure of poll itself: "poll: <reason>".
Status WaitReady(int fd, short events, const Context& deadline);

}  // namespace platform
