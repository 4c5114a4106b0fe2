// TEMPORARY: the process runner's deadline and standard input options, until the runner has them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace platform {

struct RunToEndOptions {
  std::optional<std::string> standard_input;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct ProcessEndShim : ProcessEnd {
  bool timed_out = false;
};

Result<ProcessEndShim> RunProcessToEnd(std::string_view program, const std::vector<std::string>& args,
                                       const RunToEndOptions& options);

}  // namespace platform
