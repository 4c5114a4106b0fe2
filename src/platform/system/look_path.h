// Finding the program a child process runs, and the "exec:" form of the errors of starting one.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform {

// Finds `program` in the directories of PATH. A name holding "/" is used as it is. Errors:
//   exec: "git": executable file not found in $PATH
//   exec: "git": cannot run executable found relative to current directory
//     (when only a relative entry of PATH, such as "." or an empty one, finds it)
Result<std::string> LookPath(std::string_view program);

// "exec: "<program>": <reason>": why a program could not be started.
std::unexpected<Error> ExecError(std::string_view program, std::string_view reason);

}  // namespace platform
