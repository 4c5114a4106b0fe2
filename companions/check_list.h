// Checking a resource list in this process with a pool of workers, within an optional time limit
// for the whole run; the outcome is that of one lapsewatch over the whole list.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "companions/list_reading.h"
#include "companions/run_report.h"
#include "platform/base/error.h"

namespace companions {

inline constexpr int kMaxWorkers = 256;
inline constexpr std::chrono::seconds kMaxTimeLimit{86400};

struct RunLimits {
  int workers = 1;                                 // lines checked at a time
  std::optional<std::chrono::seconds> time_limit;  // none: the run takes as long as it takes
};

struct RunOutcome {
  RunReport report;        // of every line checked
  bool timed_out = false;  // the time limit ended the run
  // With timed_out: "timed out after 10 s, 340 of 1020 lines left unchecked"; the report then
  // holds the lines that were checked to their end.
  std::string timeout_note;
};

// Reads the list once (see ReadResourceList) and checks its resource lines with `limits.workers`
// workers, each taking the next line as soon as it is free and checking it as lapsewatch does
// (CheckLine); each line keeps its number. Where lapsewatch would not read the list to its end,
// fails with lapsewatch's own error, or gives an empty report when lapsewatch would only show
// its help, version or legal notices. When the time limit passes, every child process of the run
// (git, ssh) is ended with everything under it, and the lines checked so far are reported; a
// worker still held by its line is not waited for, so the caller then ends the process with
// EndWithoutWaiting. Fails when standard input could not be read, or no worker could start.
platform::Result<RunOutcome> CheckList(const RunRequest& request, const RunLimits& limits);

// Ends the process with `status` once standard output and standard error are flushed, without
// waiting for the workers of a run that timed out and without destroying what they still use.
[[noreturn]] void EndWithoutWaiting(int status);

}  // namespace companions
