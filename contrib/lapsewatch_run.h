// What the companions ask for and what they report: the options that decide the list, as
// lapsewatch takes them, and the report of the list's lines that were checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "contrib/log_line.h"
#include "contrib/report_line.h"

namespace contrib {

// lapsewatch's options that decide the list; an absent one is not given, so lapsewatch's own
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

}  // namespace contrib
