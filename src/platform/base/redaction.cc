#include "platform/base/redaction.h"

#include "platform/base/text.h"

namespace platform {

std::string RedactToken(std::string_view token) {
  // Split into code points first, then keep the bytes of the last four.
  size_t count = 0;
  for (std::string_view rest = token; !rest.empty(); ++count) rest.remove_prefix(DecodeRune(rest).size);
  std::string out;
  size_t index = 0;
  for (std::string_view rest = token; !rest.empty(); ++index) {
    const size_t size = DecodeRune(rest).size;
    if (count > 4 && index >= count - 4) {
      out.append(rest.substr(0, size));
    } else {
      out += '*';
    }
    rest.remove_prefix(size);
  }
  return out;
}

std::string MaskPassword(std::string_view text) {
  const size_t slashes = text.find("//");
  if (slashes == std::string_view::npos) return std::string(text);
  const size_t start = slashes + 2;
  size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view authority = text.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start + colon + 1));
  out += "***";
  out.append(text.substr(start + at));
  return out;
}

std::string MaskPasswordOptions(std::string_view line) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    const size_t start = line.find_first_not_of(" \t", i);
    out.append(line.substr(i, (start == std::string_view::npos ? line.size() : start) - i));
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view word = line.substr(start, end - start);
    const size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    if (equals != std::string_view::npos &&
        (ascii::EqualFold(name, "password") || ascii::EqualFold(name, "passphrase") ||
         ascii::EqualFold(name, "pass"))) {
      out.append(word.substr(0, equals + 1)).append("***");
    } else {
      out.append(word);
    }
    i = end;
  }
  return out;
}

}  // namespace platform
