// The process-wide logger: local "YYYY/MM/DD HH:MM:SS " before each message, on standard error.
#pragma once

#include <string_view>

namespace platform {

// Writes one log line; a line feed is added when the message has none.
void Log(std::string_view message);

// Writes one log line and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace platform
