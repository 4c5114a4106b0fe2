#include "contrib/log_line.h"

#include <charconv>

namespace contrib {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of a quoted text (as lapsewatch's Quote writes it) that starts at `text[0]`, just past
// its closing quote; 0 when the text does not start with a complete one.
size_t QuotedEnd(std::string_view text) {
  if (text.empty() || text[0] != '"') return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;  // the escaped character, whatever it is, cannot close the text
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return 0;
}

}  // namespace

std::optional<LineError> ParseLineError(std::string_view message) {
  constexpr std::string_view kHead = "ERROR: [line ";
  if (!message.starts_with(kHead)) return std::nullopt;
  message.remove_prefix(kHead.size());
  LineError error;
  const char* end = message.data() + message.size();
  auto [after, ec] = std::from_chars(message.data(), end, error.line);
  if (ec != std::errc() || after == message.data() || !IsDigit(message[0])) return std::nullopt;
  message.remove_prefix(static_cast<size_t>(after - message.data()));
  if (!message.starts_with("] ")) return std::nullopt;
  message.remove_prefix(2);
  const size_t quoted = QuotedEnd(message);
  if (quoted == 0 || message.substr(quoted, 2) != ": ") return std::nullopt;
  error.quoted_line = std::string(message.substr(0, quoted));
  error.reason = std::string(message.substr(quoted + 2));
  return error;
}

}  // namespace contrib
