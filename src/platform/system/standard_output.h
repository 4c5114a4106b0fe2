// A program's product on standard output: output that cannot be delivered is a failed run, told
// apart from a reader that stopped reading on purpose (`| head -1`).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform {

struct UndeliveredOutput {
  int errno_value = 0;
  std::string message;  // "write /dev/stdout: no space left on device"

  // The reader closed the pipe (EPIPE, when SIGPIPE is ignored; by default SIGPIPE ends the
  // process before the write returns). Not a fault of the run worth a log line.
  bool ReaderGone() const;
};

// Writes `text` on standard output after whatever stdout's buffer holds, and checks that it
// left the process: every write, the flush and the close of a duplicate of the descriptor (where
// a file system reports a deferred write error). Returns the first that failed.
std::expected<void, UndeliveredOutput> WriteStandardOutput(std::string_view text);

// Ends the process with `exit_status` after output that was not delivered: the failure is
// logged unless the reader is gone.
[[noreturn]] void EndUndelivered(const UndeliveredOutput& failure, int exit_status);

}  // namespace platform
