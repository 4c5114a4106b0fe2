#include "companions/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/system/child_groups.h"
#include "platform/system/file.h"

namespace companions {
namespace {

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(std::string path, platform::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!renamed_) ::unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // Closes the file, reporting what the file system had not reported yet.
  platform::Status Close() {
    const int fd = fd_.release();
    if (::close(fd) != 0 && errno != EINTR) {
      return std::unexpected(platform::SystemError("close", path_, errno));
    }
    return {};
  }
  void Renamed() { renamed_ = true; }

 private:
  std::string path_;
  platform::UniqueFd fd_;
  bool renamed_ = false;
};

mode_t CreationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

platform::Status WriteAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::SystemError("write", path, errno));
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

platform::Status ReplaceFile(const std::string& path, std::string_view content) {
  // A rename would replace a device, a pipe or a directory entry of another kind by a plain file:
  // /dev/stdout as the target would take /dev/full away from the whole machine when run as root.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    return platform::Fail("replace " + path + ": not a regular file");
  }
  // A signal that ends the process is taken only once the temporary file is renamed or removed.
  const platform::EndingSignalsHeld held;
  const std::filesystem::path target(path);
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string pattern = (directory / ("." + target.filename().string() + ".tmp.XXXXXX")).string();
  const int raw_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (raw_fd < 0) return std::unexpected(platform::SystemError("create", pattern, errno));
  TemporaryFile temporary(pattern, platform::UniqueFd(raw_fd));

  if (::fchmod(temporary.fd(), CreationMode()) != 0) {
    return std::unexpected(platform::SystemError("chmod", temporary.path(), errno));
  }
  if (auto written = WriteAll(temporary.fd(), content, temporary.path()); !written) return written;
  if (::fsync(temporary.fd()) != 0) {
    return std::unexpected(platform::SystemError("fsync", temporary.path(), errno));
  }
  if (auto closed = temporary.Close(); !closed) return closed;
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
    return std::unexpected(platform::SystemError("rename", path, errno));
  }
  temporary.Renamed();

  // The rename itself reaches the disk with the directory.
  platform::UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
    return std::unexpected(platform::SystemError("fsync", directory.string(), errno));
  }
  return {};
}

}  // namespace companions
