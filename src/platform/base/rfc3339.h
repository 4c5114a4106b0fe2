// RFC 3339 date-time texts ("2024-05-31T23:30:00.5-01:00") read into instants that keep the
// offset written in the text.
#pragma once

#include <string_view>

#include "platform/base/error.h"
#include "platform/base/instant.h"

namespace platform {

// Parses exactly one RFC 3339 date-time: full-date "T" full-time with time-offset "Z" or
// +hh:mm / -hh:mm ("T" and "Z" also in lower case, as the RFC allows). Fractional seconds of any
// length are read to nanoseconds (digits past the ninth are dropped). A leap second (":60") is
// accepted only at 23:59:60 UTC on the last day of a month and read as the second after it.
Result<Instant> ParseRfc3339(std::string_view text);

}  // namespace platform
