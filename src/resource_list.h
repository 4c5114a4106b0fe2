// Reading a resource list: its resource lines with their numbers, as lapsewatch checks them, for
// lapsewatch's read loop and the companions alike.
#pragma once

#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/system/line_reader.h"

// A line that names a resource: neither blank nor a comment.
struct ResourceLine {
  int number = 0;    // 1-based physical line of the list
  std::string text;  // trimmed, as it is checked and logged
};

class ResourceListReader {
 public:
  // Reads the list open on `fd`; `name` is the path its read errors name.
  ResourceListReader(int fd, std::string name) : reader_(fd, std::move(name)) {}

  // The next resource line, or nothing at the end of the list. Fails where the list cannot be
  // read to its end: the read's error, or "line N is too long" (a line of more than 4095 bytes).
  platform::Result<std::optional<ResourceLine>> Next();

 private:
  platform::LineReader reader_;
  int number_ = 0;
};
