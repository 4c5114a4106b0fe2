// The resource list that one lapsewatch run would read, read once by a companion so that its
// lines can be handed to its workers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "resource_list.h"

namespace companions {

// lapsewatch's options that decide the list; an absent one is not given, so lapsewatch's own
// default (or its configuration file) decides.
struct RunRequest {
  std::optional<std::string> input;
  std::optional<std::string> config;
};

struct ResourceList {
  std::string input;                // the list as lapsewatch names it in its report
  std::vector<ResourceLine> lines;  // in list order
};

struct ListReading {
  // Absent when lapsewatch itself would not read the list through to its end: the configuration
  // file fails or asks for help, the version or the legal notices; the list cannot be opened or
  // read; a line is too long.
  std::optional<ResourceList> list;
  // Without a list: the error lapsewatch would end with, as its log shows it (after the time
  // stamp); empty when lapsewatch would only show its help, version or legal notices and end
  // with status 0 and an empty report.
  std::string stop_reason;
  // The deadline passed while standard input was still open: nothing was checked.
  bool timed_out = false;
};

// The most a companion takes from standard input as the list.
inline constexpr size_t kMaxStandardInput = 64 * 1024 * 1024;

// Resolves the list as lapsewatch does (-input, else the configuration file's input, else its
// default) with lapsewatch's own option and configuration readers, and reads it with its line
// reader; where lapsewatch would stop, gives the same reason. Standard input is read whole first,
// up to kMaxStandardInput, and no longer than until `deadline`. Errors: "read /dev/stdin: larger
// than 64 MiB", and the errors of reading standard input.
platform::Result<ListReading> ReadResourceList(
    const RunRequest& request, std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace companions
