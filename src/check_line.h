// Checking one line of the resource list: the one home of what a line gives, for lapsewatch's
// read loop and for the companions' workers alike.
#pragma once

#include <string_view>

#include "expiring_resource.h"
#include "platform/base/context.h"
#include "platform/base/error.h"

// Checks `line`, a trimmed resource line (not empty, not a comment) that stands on line `number`
// of its list. Gives the resource, or the message lapsewatch logs for the line:
// "ERROR: [line N] <QuotedLogLine>: <reason>". Safe to call from several threads at once.
platform::Result<ExpiringResource> CheckLine(const platform::Context& ctx, int number, std::string_view line);
