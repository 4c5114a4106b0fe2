#include "platform/base/error.h"

#include <cstring>

#include "platform/base/text.h"

namespace platform {

std::string SystemReason(int errno_value) {
  // Only the first letter changes, so names such as "I/O" inside stay intact.
  return ascii::LowerFirst(std::strerror(errno_value));
}

Error SystemError(std::string_view op, std::string_view path, int errno_value) {
  std::string message(op);
  message += ' ';
  message.append(path);
  message += ": ";
  message += SystemReason(errno_value);
  return Error{std::move(message)};
}

}  // namespace platform
