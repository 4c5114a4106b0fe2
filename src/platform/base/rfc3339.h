// RFC 3339 date-time texts ("2024-05-31T23:30:00.5-01:00") read into instants that keep the
// offset written in the text, and instants written out as such texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/instant.h"

namespace platform {

// Parses exactly one RFC 3339 date-time: full-date "T" full-time with time-offset "Z" or
// +hh:mm / -hh:mm ("T" and "Z" also in lower case, as the RFC allows). Fractional seconds of any
// length are read to nanoseconds (digits past the ninth are dropped). A leap second (":60") is
// accepted only at 23:59:60 UTC on the last day of a month and read as the second after it.
Result<Instant> ParseRfc3339(std::string_view text);

// The instant in UTC to the second, "2026-12-15T20:39:29Z": its fraction of a second is dropped
// and its zone ignored.
std::string FormatRfc3339Utc(const Instant& t);

}  // namespace platform
