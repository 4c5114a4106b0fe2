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

// The most that one read through the buffer on the stack takes.
inline constexpr size_t kReadChunk = 64 * 1024;
// Spare room in the text from which a read goes straight into it.
inline constexpr size_t kDirectRoom = 4096;

// Reads once from a source onto the end of `content`, which is to hold at most `limit` bytes.
// `read(char* data, size_t size)` reads at most `size` bytes into `data` and returns how many: 0
// at the end of the source, a negative value on failure, which is passed on as it is. The read
// never takes more than the limit leaves. It goes straight into the spare room of `content` when
// there is some (a caller that knows the size reserves it), else through a buffer on the stack of
// kReadChunk bytes, whose bytes are appended: a small source then costs one allocation of its own
// size. Once `content` holds `limit` bytes, the read is given one byte outside it: a byte read
// there means that the source is larger than the limit, and `content` stays as it is.
template <typename Read>
LimitedRead ReadUpTo(std::string& content, size_t limit, Read&& read) {
  const size_t held = content.size();
  if (held >= limit) {
    char beyond;
    const auto n = static_cast<std::ptrdiff_t>(read(&beyond, 1));
    return {n, n > 0};
  }
  const size_t left = limit - held;
  std::ptrdiff_t n = 0;
  if (const size_t spare = content.capacity() - held; spare >= kDirectRoom) {
    const size_t room = std::min(spare, left);
    // Within the capacity, so nothing is moved; the new bytes are never cleared first.
    content.resize_and_overwrite(held + room, [&](char* data, size_t) {
      n = static_cast<std::ptrdiff_t>(read(data + held, room));
      return n > 0 ? held + static_cast<size_t>(n) : held;
    });
  } else {
    char buffer[kReadChunk];
    n = static_cast<std::ptrdiff_t>(read(buffer, std::min(sizeof buffer, left)));
    if (n > 0) content.append(buffer, static_cast<size_t>(n));
  }
  return {n, false};
}

}  // namespace platform
