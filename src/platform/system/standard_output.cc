#include "platform/system/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/error.h"
#include "platform/system/log.h"

namespace platform {
namespace {

constexpr std::string_view kName = "/dev/stdout";

std::unexpected<UndeliveredOutput> Failed(std::string_view op, int errno_value) {
  return std::unexpected(UndeliveredOutput{errno_value, SystemError(op, kName, errno_value).message});
}

}  // namespace

bool UndeliveredOutput::ReaderGone() const { return errno_value == EPIPE; }

std::expected<void, UndeliveredOutput> WriteStandardOutput(std::string_view text) {
  if (std::fflush(stdout) != 0) return Failed("write", errno);
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed("write", errno);
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  // Standard output stays open for the rest of the process; closing a duplicate asks the file
  // system for what it has not reported yet (NFS reports a full disk at close).
  // Without a descriptor to spare there is nothing more to ask.
  const int copy = ::dup(STDOUT_FILENO);
  if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) return Failed("close", errno);
  return {};
}

void EndUndelivered(const UndeliveredOutput& failure, int exit_status) {
  if (!failure.ReaderGone()) Log(failure.message);
  std::_Exit(exit_status);
}

}  // namespace platform
