// Replacing a file so that a reader sees either the old content or the whole new one.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace companions {

// Writes `content` to a new temporary file in the directory of `path` (a hidden name that does
// not end in ".prom", so that a textfile collector never picks it up), gives it the mode a newly
// created file gets (0666 less the umask), flushes it to disk, renames it over `path` and flushes
// the directory. On failure the temporary file is removed and `path` is left as it was. SIGTERM,
// SIGINT and SIGHUP wait until it returns, so they never leave the temporary file behind. Errors
// name the operation, the path and the system's reason.
platform::Status ReplaceFile(const std::string& path, std::string_view content);

}  // namespace companions
