// Reading one member out of a tar archive held in memory.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

// The data of the first member of `archive` (ustar, pax or GNU tar; no compression) whose full
// name equals `name` byte for byte. Names are taken as they stand: no "./" is removed and no
// "/" added. No such member, or an empty archive, gives empty content and no error; a symbolic
// link has no data. A truncated archive fails with "unexpected EOF", an unreadable one with the
// reader's own error.
Result<std::string> ExtractMember(std::string_view archive, std::string_view name);

}  // namespace platform
