#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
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
  // The system would read the path only up to the NUL and open another file.
  if (path.find('\0') != std::string::npos) return std::unexpected(SystemError("open", path, EINVAL));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(SystemError("open", path, errno));
  return UniqueFd(fd);
}

Result<std::string> ReadFile(const std::string& path, const ByteLimit& limit) {
  auto fd = OpenForReading(path);
  if (!fd) return std::unexpected(fd.error());
  const auto too_large = [&] { return Fail("read " + path + ": " + LargerThan(limit)); };

  // A regular file tells its size: one over the limit fails before anything is read, and one
  // within it is read into a buffer of its size (one byte more, to meet the end at once).
  // Devices and pipes tell none; their buffer grows as they are read.
  constexpr size_t kFirstBuffer = 64 * 1024;
  size_t buffer_size = kFirstBuffer;
  struct stat st {};
  if (::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > limit.bytes) return too_large();
    buffer_size = static_cast<size_t>(st.st_size) + 1;
  }
  // Never more than one byte over the limit, whatever the file does while it is read.
  const size_t most = limit.bytes + 1;
  std::string content(std::min(buffer_size, most), '\0');
  size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (used == most) return too_large();
      content.resize(std::min(std::max(2 * used, kFirstBuffer), most));
    }
    const ssize_t n = ::read(fd->get(), content.data() + used, content.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SystemError("read", path, errno));
    }
    used += static_cast<size_t>(n);
  }
  content.resize(used);
  return content;
}

Result<std::string> ReadFile(const std::string& path) {
  return ReadFile(path, ByteLimit{SIZE_MAX - 1, "the address space"});
}

}  // namespace platform
