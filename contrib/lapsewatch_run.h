// Running lapsewatch for the companions and reading what it wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "contrib/log_line.h"
#include "contrib/report_line.h"
#include "platform/base/error.h"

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
  std::vector<ReportLine> lines;            // in report order: the soonest first
  std::vector<std::string> unreadable_lines;  // report lines that did not parse
  RunLog log;
};

// Runs `program` (a path or a name looked up on PATH) with the request's options and standard
// input passed through. A run that ends with any status but 0 wrote no report: the error is then
// the reason (see FailureReason), or why the program could not be started.
platform::Result<RunReport> RunLapsewatch(const std::string& program, const RunRequest& request);

// Reads a report and a standard error text, as RunLapsewatch does after a successful run.
RunReport ReadRun(std::string_view report, std::string_view standard_error);

}  // namespace contrib
