// Running a child program without a shell: lookup on PATH, captured output, exit status.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

// How much of a child's standard error is kept at each end.
inline constexpr size_t kStderrKeep = 32768;

struct ProcessOutput {
  std::string standard_output;  // all of it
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
Result<ProcessOutput> RunProcess(std::string_view program, const std::vector<std::string>& args);

}  // namespace platform
