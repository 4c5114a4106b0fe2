// Reading one member out of a tar archive held in memory.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/byte_limit.h"
#include "platform/base/error.h"

namespace platform {

// The data of the first member of `archive` (ustar, pax or GNU tar; no compression) whose full
// name equals `name` byte for byte. Names are taken as they stand: no "./" is removed and no
// "/" added. No such member, or an empty archive, gives empty content and no error; a symbolic
// link has no data. A truncated archive fails with "unexpected EOF", an unreadable one with the
// reader's own error. A member whose data is larger than `limit` (a sparse member can be far
// larger than its archive) fails with "tar member "<name>": larger than <limit>" once limit + 1
// bytes of it have been read.
Result<std::string> ExtractMember(std::string_view archive, std::string_view name,
                                  const ByteLimit& limit);

}  // namespace platform
