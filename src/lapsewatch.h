// Dispatch of one resource line to the check its keyword names, and what the line gives.
#pragma once

#include <string_view>

#include "line_outcome.h"
#include "platform/base/context.h"
#include "resource/check_result.h"

// Takes a trimmed resource line (not empty, not a comment) and returns its check's result.
resource::CheckResult lapsewatch(const platform::Context& ctx, std::string_view line);

// The line as the error log shows it: a bearer keyword's argument redacted, any other line
// with its URL password and any password written as an option masked, then quoted.
std::string QuotedLogLine(std::string_view line);

// Checks `line`, a trimmed resource line (not empty, not a comment) that stands on line `number`
// of its list: the resource, or the failure lapsewatch logs. Safe to call from several threads
// at once.
LineOutcome CheckLine(const platform::Context& ctx, int number, std::string_view line);
