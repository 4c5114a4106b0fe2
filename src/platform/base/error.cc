#include "platform/base/error.h"

#include <cerrno>
#include <cstring>

#include "platform/base/text.h"

namespace platform {

std::string SystemReason(int errno_value) {
  // The GNU strerror_r: the same text as strerror, safe from any thread (strerror's buffer for an
  // unknown value is shared). Only the first letter changes, so names such as "I/O" stay intact.
  char buffer[128];
  return ascii::LowerFirst(strerror_r(errno_value, buffer, sizeof buffer));
}

Error SystemError(std::string_view op, std::string_view path, int errno_value) {
  std::string message(op);
  message += ' ';
  message.append(path);
  message += ": ";
  message += SystemReason(errno_value);
  ErrorKind kind = ErrorKind::kOther;
  if (errno_value == ENOENT) kind = ErrorKind::kNotFound;
  if (errno_value == ECONNREFUSED) kind = ErrorKind::kRefused;
  if (errno_value == ETIMEDOUT) kind = ErrorKind::kDeadline;
  return Error{std::move(message), kind};
}

}  // namespace platform
