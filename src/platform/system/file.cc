#include "platform/system/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace platform {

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

namespace {

// One read(2) that is tried again when a signal interrupts it: the count, or -1 with errno set.
ssize_t ReadSome(int fd, char* data, size_t size) {
  ssize_t n;
  while ((n = ::read(fd, data, size)) < 0 && errno == EINTR) {
  }
  return n;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path, const ByteLimit& limit) {
  auto fd = OpenForReading(path);
  if (!fd) return std::unexpected(fd.error());
  const auto too_large = [&] { return Fail("read " + path + ": " + LargerThan(limit)); };
  const auto read_error = [&] { return std::unexpected(SystemError("read", path, errno)); };

  // Most files (a certificate, a chain) fit in a first buffer on the stack and are copied out
  // once, at their size, as they always were: the bound costs them nothing.
  constexpr size_t kFirstBuffer = 64 * 1024;
  char first[kFirstBuffer];
  // With a limit below the buffer, one byte over the limit is read to tell that it is passed.
  const size_t first_size = limit.bytes < kFirstBuffer ? limit.bytes + 1 : kFirstBuffer;
  size_t used = 0;
  while (used < first_size) {
    const ssize_t n = ReadSome(fd->get(), first + used, first_size - used);
    if (n < 0) return read_error();
    if (n == 0) return std::string(first, used);
    used += static_cast<size_t>(n);
  }
  if (used > limit.bytes) return too_large();

  // A file that fills the first buffer is asked for its size: a regular file over the limit
  // fails at once, and one within it is read into a buffer of its size. A device or a pipe has
  // no size; its buffer doubles as it is read, up to the limit.
  size_t target = 2 * used;
  struct stat st {};
  if (::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > limit.bytes) return too_large();
    target = std::max(static_cast<size_t>(st.st_size) + 1, target);
  }
  std::string content(first, used);
  for (;;) {
    if (used == limit.bytes) {
      // Full to the limit: one byte more is a file too large, read without growing the buffer.
      const ssize_t n = ReadSome(fd->get(), first, 1);
      if (n < 0) return read_error();
      if (n > 0) return too_large();
      return content;
    }
    if (used == target) target = 2 * used;
    target = std::min(target, limit.bytes);
    ssize_t n = 0;
    int error = 0;
    // Straight into the string, which is neither cleared first nor copied after. At most
    // `target` bytes: libstdc++ 12 may pass a larger size, its new capacity.
    content.resize_and_overwrite(target, [&](char* data, size_t) {
      n = ReadSome(fd->get(), data + used, target - used);
      error = errno;
      return n > 0 ? used + static_cast<size_t>(n) : used;
    });
    if (n < 0) return std::unexpected(SystemError("read", path, error));
    if (n == 0) return content;
    used += static_cast<size_t>(n);
  }
}

Result<std::string> ReadFile(const std::string& path) {
  return ReadFile(path, ByteLimit{SIZE_MAX - 1, "the address space"});
}

}  // namespace platform
