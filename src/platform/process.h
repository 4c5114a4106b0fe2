// Running a child program without a shell: lookup on PATH, captured output, exit status.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/byte_limit.h"
#include "platform/base/error.h"

namespace platform {

// How much of a child's standard error is kept at each end.
inline constexpr size_t kStderrKeep = 32768;

struct ProcessOutput {
  std::string standard_output;  // all of it, within the caller's limit
  // The first and the last kStderrKeep bytes of standard error, joined; the bytes between them
  // are dropped and counted. Kept for diagnosis only: never shown to users.
  std::string standard_error;
  size_t standard_error_omitted = 0;
};

// Finds `program` in the directories of PATH. A name holding "/" is used as it is. Errors:
//   exec: "git": executable file not found in $PATH
//   exec: "git": cannot run executable found relative to current directory
//     (when only a relative entry of PATH, such as "." or an empty one, finds it)
Result<std::string> LookPath(std::string_view program);

// Runs `program` (looked up by LookPath) with `args` after the program name, standard input
// from /dev/null, and waits without a time limit for its end. Fails with the lookup error, a
// start error, "exit status N" or "signal: <description>"; the output is then discarded.
// Standard output is kept up to `output_limit`: one byte more ends the child at once (SIGKILL)
// and fails with "<program>: standard output larger than <limit>".
// An argument (or a program name) holding a NUL byte cannot be passed whole to a program: it fails
// with "exec: "<program>": argument N holds a NUL byte" before anything is started.
Result<ProcessOutput> RunProcess(std::string_view program, const std::vector<std::string>& args,
                                 const ByteLimit& output_limit);

// How a child ended, with everything it wrote.
struct ProcessEnd {
  ProcessOutput output;  // standard error kept whole: standard_error_omitted stays 0
  int exit_status = -1;  // the exit status, or -1 when the child did not exit by itself
  std::string ended_by;  // empty after an exit, else "signal: <description>"
};

// Like RunProcess, for callers that read what a failing child wrote: a non-zero exit status or a
// signal is no failure here but reported in the result. Standard input is this process's own, so
// the child may read it. Its output is not bounded. Fails with the lookup error, a start error or
// an argument holding a NUL byte only.
Result<ProcessEnd> RunProcessToEnd(std::string_view program, const std::vector<std::string>& args);

}  // namespace platform
