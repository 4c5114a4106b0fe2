// Reading an outside source up to a limit: what is kept never grows past the limit, and one byte
// more tells that the source is larger. Files, a child's standard output and tar members are read
// through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace platform {

// What one ReadUpTo gave.
struct LimitedRead {
  std::ptrdiff_t count;  // the read's own result: the bytes it gave, 0 at the end, < 0 on failure
  bool over_limit;       // it gave a byte beyond the limit: the source is larger than the limit
};

// The first room given to an empty text, and the least it grows by.
inline constexpr size_t kFirstReadSize = 64 * 1024;

// Reads once from a source onto the end of `content`, which is to hold at most `limit` bytes.
// `read(char* data, size_t size)` reads at most `size` bytes into `data` and returns how many: 0
// at the end of the source, a negative value on failure, which is passed on as it is. The read
// goes straight into the spare capacity of `content` (at least kFirstReadSize at first, doubled
// when it is full; a caller that knows the size reserves it) and never takes more than the limit
// leaves. Once `content` holds `limit` bytes, the read is given one byte outside it: a byte read
// there means that the source is larger than the limit, and `content` stays as it is.
template <typename Read>
LimitedRead ReadUpTo(std::string& content, size_t limit, Read&& read) {
  const size_t held = content.size();
  if (held >= limit) {
    char beyond;
    const auto n = static_cast<std::ptrdiff_t>(read(&beyond, 1));
    return {n, n > 0};
  }
  if (content.capacity() == held || content.capacity() < kFirstReadSize) {
    content.reserve(std::min(std::max(2 * held, kFirstReadSize), limit));
  }
  const size_t room = std::min(content.capacity() - held, limit - held);
  std::ptrdiff_t n = 0;
  // Within the capacity, so nothing is moved; the new bytes are never cleared first.
  content.resize_and_overwrite(held + room, [&](char* data, size_t) {
    n = static_cast<std::ptrdiff_t>(read(data + held, room));
    return n > 0 ? held + static_cast<size_t>(n) : held;
  });
  return {n, false};
}

}  // namespace platform
