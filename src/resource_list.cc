/*
 * Filters physical lines down to resource lines, looping past blanks and comments until it finds
 * one, reaches the end or fails.
 */
#include "resource_list.h"

#include "platform/base/text.h"

platform::Result<std::optional<ResourceLine>> ResourceListReader::Next() {
  for (;;) {
    auto line = reader_.Next();
    if (line && line->end) return std::nullopt;
    ++number_;
    if (!line) return std::unexpected(line.error());
    if (line->too_long) return platform::Fail("line " + std::to_string(number_) + " is too long");
    const std::string_view text = platform::TrimSpace(line->text);
    if (text.empty() || text.front() == '#') continue;
    return ResourceLine{number_, std::string(text)};
  }
}
