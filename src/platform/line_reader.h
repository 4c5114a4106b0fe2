// Reads lines through one fixed 4096-byte buffer; a line that does not fit is reported, never
// grown into.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

class LineReader {
 public:
  static constexpr size_t kBufferSize = 4096;

  struct Line {
    std::string_view text;  // valid until the next call
    bool too_long = false;  // the line did not fit into the buffer with its terminator
    bool end = false;       // the end of the input: no line
  };

  // `name` is the path used in read errors ("read <name>: <reason>").
  LineReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  // The next line without its terminator (LF, or CR LF). A read failure is an error.
  Result<Line> Next();

 private:
  // Reads more input after the buffered bytes. Returns false at the end of the input.
  Result<bool> Fill();

  int fd_;
  std::string name_;
  std::array<char, kBufferSize> buffer_{};
  size_t start_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

}  // namespace platform
