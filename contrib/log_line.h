// Reading lapsewatch's standard error back: log lines with their time stamps, the per-line
// "ERROR: [line N] <quoted line>: <reason>" records, and the reason a run could not start.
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

// A log line's message, when `line` begins with the logger's "YYYY/MM/DD HH:MM:SS " stamp.
std::optional<std::string_view> LogMessage(std::string_view line);

// What a run wrote on standard error, sorted out.
struct RunLog {
  std::vector<std::string> line_errors;  // messages of the line errors, in order, no time stamps
  std::string last_message;               // the last log line's message; empty when none
  std::string first_line;                 // the first non-empty line, whatever it is
};

// Lines without a stamp (the usage, an option error, the rest of a message that held line
// feeds) are never line errors.
RunLog ReadRunLog(std::string_view standard_error);

// Why a run that ended with `exit_status` wrote no report: the last log line without its time
// stamp (a fatal log), else the first line of standard error (an option error), else the status.
std::string FailureReason(const RunLog& log, int exit_status);

}  // namespace contrib
