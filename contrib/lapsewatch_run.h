// Running lapsewatch for the companions and reading what it wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "contrib/log_line.h"
#include "contrib/report_line.h"
#include "platform/base/error.h"
#include "platform/system/process.h"

namespace contrib {

// The lapsewatch program to run: the one installed beside the running companion (the directory
// of /proc/self/exe), else the first one on PATH.
platform::Result<std::string> FindLapsewatch();

// Options passed on to lapsewatch as they are; an absent one is not passed, so lapsewatch's own
// default (or its configuration file) decides.
struct RunRequest {
  std::optional<std::string> input;
  std::optional<std::string> config;
};

struct RunReport {
  std::string input;                        // the list as the report names it; empty if unknown
  std::vector<ReportLine> lines;            // in report order: the soonest first
  std::vector<std::string> unreadable_lines;  // report lines that did not parse
  RunLog log;
};

// The request's options as lapsewatch's arguments.
std::vector<std::string> Arguments(const RunRequest& request);

// How one lapsewatch process ended.
struct LapsewatchEnd {
  std::optional<RunReport> report;  // it exited with status 0 and wrote this report
  bool timed_out = false;           // the deadline ended it
  std::string failure;              // otherwise: why it wrote no report (see FailureReason)
};

// Runs `program` (a path or a name looked up on PATH) with `args`, standard input and deadline as
// `options` say. Fails only when the program could not be started.
platform::Result<LapsewatchEnd> RunLapsewatch(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const platform::RunToEndOptions& options);

// Reads a report and a standard error text, as RunLapsewatch does after a successful run.
RunReport ReadRun(std::string_view report, std::string_view standard_error);

}  // namespace contrib
