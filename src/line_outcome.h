// What one line of the resource list gives: the resource it names, or why it could not be
// checked. Every output is written from these values: lapsewatch's report and log, the plugin's
// states and texts, the metrics.
#pragma once

#include <expected>
#include <string>

#include "expiring_resource.h"
#include "platform/base/error.h"

// A line that could not be checked.
struct LineFailure {
  int line = 0;             // 1-based physical line of the resource list
  std::string logged_line;  // the line as the log shows it: quoted, tokens and passwords hidden
  platform::Error error;    // the check's reason and its kind

  // The log message of the line: "ERROR: [line N] <logged_line>: <reason>".
  std::string LogMessage() const {
    return "ERROR: [line " + std::to_string(line) + "] " + logged_line + ": " + error.message;
  }
};

using LineOutcome = std::expected<ExpiringResource, LineFailure>;
