#include "platform/system/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/system/read_up_to.h"

namespace platform {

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
  std::string content;
  bool sized = false;
  for (;;) {
    int error = 0;
    const LimitedRead read = ReadUpTo(content, limit.bytes, [&](char* data, size_t size) {
      const ssize_t n = ReadSome(fd->get(), data, size);
      error = errno;
      return n;
    });
    if (read.over_limit) return too_large();
    if (read.count < 0) return std::unexpected(SystemError("read", path, error));
    if (read.count == 0) return content;
    // A file that fills a first read is asked for its size: a regular file over the limit fails
    // at once, and one within it is read into a buffer of its size. A device or a pipe has no
    // size; its buffer doubles as it is read, up to the limit.
    if (!sized && content.size() >= kReadChunk) {
      sized = true;
      struct stat st {};
      if (::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<uint64_t>(st.st_size) > limit.bytes) return too_large();
        content.reserve(static_cast<size_t>(st.st_size) + 1);
      }
    }
  }
}

Result<std::string> ReadFile(const std::string& path) {
  return ReadFile(path, ByteLimit{SIZE_MAX - 1, "the address space"});
}

}  // namespace platform
