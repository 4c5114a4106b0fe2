// Whole numbers given as option values: decimal digits only, no sign, within a range.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace companions {

inline std::optional<int64_t> ParseWholeNumber(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [after, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || text[0] < '0' || text[0] > '9' || ec != std::errc() || after != end ||
      value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

}  // namespace companions
