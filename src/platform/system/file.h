// Local files: whole-file reading and open file descriptors.
#pragma once

#include <string>

#include "platform/base/byte_limit.h"
#include "platform/base/error.h"
#include "platform/base/unique_fd.h"

namespace platform {

// Reads a whole file into memory, at most `limit.bytes` of it: a larger one fails with
// "read <path>: larger than <limit>", a regular file by its size once it has filled a first
// buffer of 64 KiB, a device or a pipe as soon as one byte more than the limit has been read.
// Memory never holds much more than the limit.
Result<std::string> ReadFile(const std::string& path, const ByteLimit& limit);
// The same without a bound, for files of the program's own (tests, build outputs); whatever comes
// from outside is read with a limit.
Result<std::string> ReadFile(const std::string& path);

// Opens a file for reading; the error names "open", the path and the reason. A path that holds
// a NUL byte names no file: it fails with "invalid argument" instead of being cut at the NUL.
Result<UniqueFd> OpenForReading(const std::string& path);

}  // namespace platform
