/*
 * Checks the framing of a reply line by its first four characters and computes its code.
 */
#include "platform/net/opening/reply_code.h"

#include "platform/base/char_class.h"

namespace platform::opening {

std::optional<ReplyCodeLine> ReadReplyCode(std::string_view line) {
  using ascii::IsDigit;
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return std::nullopt;
  // "220" alone passes and counts as last; "220mx" does not.
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return std::nullopt;
  return ReplyCodeLine{(line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'),
                       line.size() == 3 || line[3] == ' '};
}

}  // namespace platform::opening
