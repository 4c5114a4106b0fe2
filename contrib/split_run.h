// Checking a resource list in parts side by side, each part by a lapsewatch process of its own,
// within an optional time limit for the whole run; the outcome is that of one lapsewatch over the
// whole list.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "contrib/lapsewatch_run.h"
#include "platform/base/error.h"

namespace contrib {

inline constexpr int kMaxParts = 256;
inline constexpr std::chrono::seconds kMaxTimeLimit{86400};

struct RunLimits {
  int parts = 1;                                  // lapsewatch processes at a time
  std::optional<std::chrono::seconds> time_limit;  // none: the run takes as long as it takes
};

struct RunOutcome {
  RunReport report;        // of every line checked; in the order of OrderReport
  bool timed_out = false;  // the time limit ended the run
  // With timed_out: "timed out after 10 s, 340 of 1020 lines left unchecked"; the report then
  // holds the lines checked by the processes that finished.
  std::string timeout_note;
};

// Reads the list once (see ReadResourceList) and hands its resource lines, interleaved (see
// InterleavedParts), to `limits.parts` lapsewatch processes side by side; each line keeps its
// number. When the list cannot be read as
// lapsewatch would read it, one lapsewatch runs as asked instead. When the time limit passes,
// every lapsewatch still running ends with everything under it, and none is started.
// Fails when lapsewatch could not be started or wrote no report (the first such part's reason),
// or when standard input could not be read.
platform::Result<RunOutcome> RunInParts(const std::string& program, const RunRequest& request,
                                        const RunLimits& limits);

}  // namespace contrib
