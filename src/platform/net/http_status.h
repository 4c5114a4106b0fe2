// Reason phrases of HTTP status codes, from a fixed table (never the server's own phrase).
#pragma once

#include <string_view>

namespace platform {

// The registered reason phrase of `code`, or the empty text for a code outside the table.
std::string_view StatusText(int code);

}  // namespace platform
