// Host names as a location or a line may give them.
#pragma once

#include <string_view>

namespace platform {

// Dot-separated labels of letters, digits, "-" and "_" (RFC 1123, with underscores as in service
// names), each 1 to 63 characters, at most 253 in all. A name of digits and dots alone is no host
// name: it must be an IPv4 address, which the caller tries first (IsIpAddress, resolve.h).
bool IsHostName(std::string_view name);

}  // namespace platform
