// The three-digit reply codes of SMTP and FTP: "250 text" ends a reply, "250-text" is one line of
// several.
#pragma once

#include <optional>
#include <string_view>

namespace platform::opening {

struct ReplyCodeLine {
  int code = 0;
  bool last = true;  // "ddd" or "ddd text"; false for "ddd-text"
};

// The code at the start of `line` when the line is framed as a reply line; nothing otherwise.
std::optional<ReplyCodeLine> ReadReplyCode(std::string_view line);

}  // namespace platform::opening
