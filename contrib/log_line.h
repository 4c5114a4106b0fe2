// lapsewatch's log messages of the lines it could not check: "ERROR: [line N] <quoted line>:
// <reason>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace contrib {

// The parts of one "ERROR: [line N] "<line>": <reason>" message.
struct LineError {
  int64_t line = 0;
  std::string quoted_line;  // as logged, double quotes and escapes included
  std::string reason;
};

// Parses a log message (time stamp already removed) as a line error.
std::optional<LineError> ParseLineError(std::string_view message);

// What a run logged, sorted out.
struct RunLog {
  std::vector<std::string> line_errors;  // messages of the line errors, in order, no time stamps
};

}  // namespace contrib
