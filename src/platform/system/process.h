// Running a child program without a shell: lookup on PATH, captured output, exit status, and an
// end that nothing the child does can put off.
//
// Every child runs as the leader of a process group of its own (platform/child_groups.h): when
// its time is up, when it writes too much, or when this process is ended by SIGTERM, SIGINT or
// SIGHUP, the whole group ends, whatever the child started in it. When this process runs in the
// foreground of a terminal, a child that may read it (RunProcess, and RunProcessToEnd with this
// process's standard input) has the terminal while it runs, as a shell's foreground job does: ssh
// under git can ask for a passphrase, and Ctrl-C ends the child and then this process.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/byte_limit.h"
#include "platform/base/error.h"
#include "platform/base/time_limit.h"
#include "platform/system/look_path.h"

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

// Runs `program` (looked up by LookPath) with `args` after the program name, standard input
// from /dev/null, and waits for its end. Fails with the lookup error, a start error,
// "exit status N" or "signal: <description>"; the output is then discarded.
// Standard output is kept up to `output_limit`: one byte more ends the child's group at once
// (SIGKILL) and fails with "<program>: standard output larger than <limit>".
// When `time_limit` has passed since the start, the child's group is ended (SIGKILL) and the run
// fails with "<program>: no answer within <limit>".
// An argument (or a program name) holding a NUL byte cannot be passed whole to a program: it fails
// with "exec: "<program>": argument N holds a NUL byte" before anything is started.
Result<ProcessOutput> RunProcess(std::string_view program, const std::vector<std::string>& args,
                                 const ByteLimit& output_limit, const TimeLimit& time_limit);

// How a child ended, with everything it wrote.
struct ProcessEnd {
  ProcessOutput output;  // standard error kept whole: standard_error_omitted stays 0
  int exit_status = -1;  // the exit status, or -1 when the child did not exit by itself
  std::string ended_by;  // empty after an exit, else "signal: <description>"
  bool timed_out = false;  // ended because the deadline passed
};

struct RunToEndOptions {
  // Written to the child's standard input through a pipe, which is then closed; nullopt: the
  // child reads this process's own standard input.
  std::optional<std::string> standard_input;
  // When reached, the child's group is ended (SIGTERM, then SIGKILL after kStopGrace) and the
  // result has timed_out set.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Like RunProcess, for callers that read what a failing child wrote: a non-zero exit status or a
// signal is no failure here but reported in the result. Its output is not bounded. Meant for a
// child that ends children of its own on SIGTERM (lapsewatch): its group is sent SIGTERM (or the
// signal that ends this process) before SIGKILL. Safe to call from several threads at once. Fails
// with the lookup error, a start error or an argument holding a NUL byte only.
Result<ProcessEnd> RunProcessToEnd(std::string_view program, const std::vector<std::string>& args,
                                   const RunToEndOptions& options = {});

}  // namespace platform
