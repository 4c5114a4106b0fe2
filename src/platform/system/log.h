// The process-wide logger: local "YYYY/MM/DD HH:MM:SS " before each message, on standard error.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes one log line; a line feed is added when the message has none. Messages carry texts from
// outside (error causes, paths, peers' answers), so every character of the message that Quote
// does not take as printable is written as its escape (AppendEscaped): whatever a message
// holds, it is one line and reaches no terminal as a control sequence. A final line feed ends
// the line and is not escaped.
void Log(std::string_view message);

// What Log writes for `message` after the time stamp, without the final line feed: the message
// with a final line feed dropped and every character that is not printable escaped.
std::string LogText(std::string_view message);

// Writes one log line and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace platform
