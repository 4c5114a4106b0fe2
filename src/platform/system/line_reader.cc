/*
 * Cuts a descriptor's bytes into lines inside one fixed buffer. Next looks for a line feed in the
 * unread bytes, from start_ up to end_, and calls Fill only when there is none.
 */
#include "platform/system/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/error.h"

namespace platform {

Result<bool> LineReader::Fill() {
  // Without this move, unread bytes at the buffer's end could leave read no room, and its 0 would
  // pass for the end of the input.
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (on_failure_ == ReadFailure::kEndsInput) return false;
    return std::unexpected(SystemError("read", name_, errno));
  }
}

Result<LineReader::Line> LineReader::Next() {
  for (;;) {
    const char* begin = buffer_.data() + start_;
    const size_t buffered = end_ - start_;
    if (const void* lf = std::memchr(begin, '\n', buffered)) {
      size_t length = static_cast<const char*>(lf) - begin;
      start_ += length + 1;
      if (length > 0 && begin[length - 1] == '\r') --length;
      return Line{std::string_view(begin, length)};
    }
    if (buffered == buffer_.size()) {
      // Full without a line feed: the line is too long. Deliver nothing more of it.
      start_ = end_ = 0;
      return Line{{}, true};
    }
    if (eof_) {
      if (buffered == 0) return Line{{}, false, true};
      // The last line has no terminator, so a CR at its end stays; the next call finds nothing
      // buffered and reports the end.
      start_ = end_;
      return Line{std::string_view(begin, buffered)};
    }
    auto more = Fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) eof_ = true;
  }
}

}  // namespace platform
