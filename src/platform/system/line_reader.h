// Reads lines through one fixed buffer; a line that does not fit is reported, never grown into.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace platform {

class LineReader {
 public:
  static constexpr size_t kDefaultBufferSize = 4096;

  // What a failed read does.
  enum class ReadFailure {
    kIsError,    // Next returns it as an error
    kEndsInput,  // the input ends there: what was read before it still comes out as lines
  };

  struct Line {
    std::string_view text;  // valid until the next call
    bool too_long = false;  // the line did not fit into the buffer with its terminator
    bool end = false;       // the end of the input: no line
  };

  // `name` is the path used in read errors ("read <name>: <reason>"). A line fits when it and
  // its line feed take at most `buffer_size` bytes.
  LineReader(int fd, std::string name, size_t buffer_size = kDefaultBufferSize,
             ReadFailure on_failure = ReadFailure::kIsError)
      : fd_(fd), name_(std::move(name)), buffer_(buffer_size), on_failure_(on_failure) {}

  // The next line without its terminator (LF, or CR LF).
  Result<Line> Next();

 private:
  // Reads more input after the buffered bytes. Returns false at the end of the input.
  Result<bool> Fill();

  int fd_;
  std::string name_;
  std::vector<char> buffer_;
  ReadFailure on_failure_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

}  // namespace platform
