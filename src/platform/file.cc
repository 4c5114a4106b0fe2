#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace platform {

std::string SystemReason(int errno_value) {
  std::string reason = std::strerror(errno_value);
  // glibc capitalises its messages; the tool writes them in lower case, as "no such file or
  // directory". Only the first letter changes, so names such as "I/O" inside stay intact.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

Error SystemError(std::string_view op, std::string_view path, int errno_value) {
  std::string message(op);
  message += ' ';
  message.append(path);
  message += ": ";
  message += SystemReason(errno_value);
  return Error{std::move(message)};
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<UniqueFd> OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(SystemError("open", path, errno));
  return UniqueFd(fd);
}

Result<std::string> ReadFile(const std::string& path) {
  auto fd = OpenForReading(path);
  if (!fd) return std::unexpected(fd.error());
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SystemError("read", path, errno));
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

}  // namespace platform
