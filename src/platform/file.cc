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

  // The buffer grows as the file is read, up to the limit. Only a file that fills the first
  // buffer is asked for its size (a certificate never does, so that each of them costs no system
  // call more): a regular file over the limit then fails at once, and one within it gets a buffer
  // of its size. A device or a pipe has no size and is read up to the limit and one byte.
  constexpr size_t kFirstBuffer = 64 * 1024;
  size_t target = kFirstBuffer;
  std::string content;
  for (;;) {
    const size_t used = content.size();
    if (used == limit.bytes) {
      // Full to the limit: one byte more is a file too large, read without growing the buffer.
      char probe;
      ssize_t n;
      while ((n = ::read(fd->get(), &probe, 1)) < 0 && errno == EINTR) {
      }
      if (n < 0) return std::unexpected(SystemError("read", path, errno));
      if (n > 0) return too_large();
      return content;
    }
    if (used == kFirstBuffer && target == kFirstBuffer) {
      struct stat st {};
      if (::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<uint64_t>(st.st_size) > limit.bytes) return too_large();
        target = std::max(static_cast<size_t>(st.st_size) + 1, 2 * used);
      }
    }
    if (used == target) target = std::max(2 * used, kFirstBuffer);
    target = std::min(target, limit.bytes);
    ssize_t n = 0;
    int error = 0;
    // Read straight into the string; the buffer is neither cleared first nor copied after. At
    // most `target` bytes: libstdc++ 12 may pass a larger size, its new capacity.
    content.resize_and_overwrite(target, [&](char* data, size_t) {
      n = ::read(fd->get(), data + used, target - used);
      error = errno;
      return n > 0 ? used + static_cast<size_t>(n) : used;
    });
    if (n == 0) return content;
    if (n < 0 && error != EINTR) return std::unexpected(SystemError("read", path, error));
  }
}

Result<std::string> ReadFile(const std::string& path) {
  return ReadFile(path, ByteLimit{SIZE_MAX - 1, "the address space"});
}

}  // namespace platform
