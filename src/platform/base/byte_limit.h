// A bound on the bytes read from one outside source, with the text that names it in errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct ByteLimit {
  size_t bytes = SIZE_MAX;  // the most that is accepted; one byte more is an error
  std::string_view text;    // the bound as errors name it, such as "16 MiB"; a static text
};

// "larger than 16 MiB": the end of every error for a source over its limit.
inline std::string LargerThan(const ByteLimit& limit) {
  return "larger than " + std::string(limit.text);
}

}  // namespace platform
