#include "platform/system/look_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/text.h"

namespace platform {
namespace {

// 0 when `path` is a file this process may execute, else the errno that says why not.
int ExecutableError(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

}  // namespace

std::unexpected<Error> ExecError(std::string_view program, std::string_view reason) {
  std::string message = "exec: ";
  message += Quote(program);
  message += ": ";
  message += reason;
  return Fail(std::move(message));
}

Result<std::string> LookPath(std::string_view program) {
  std::string name(program);
  if (name.find('\0') != std::string::npos) return ExecError(program, "name holds a NUL byte");
  if (name.find('/') != std::string::npos) {
    int err = ExecutableError(name);
    if (err != 0) return ExecError(program, SystemReason(err));
    return name;
  }
  const char* path_env = getenv("PATH");
  std::string_view entries = path_env ? path_env : "";
  bool found_relative = false;
  // An unset or empty PATH names no directory; an empty entry within it names ".".
  for (size_t start = 0; !entries.empty();) {
    size_t colon = entries.find(':', start);
    std::string dir(entries.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (dir.empty()) dir.push_back('.');
    std::string candidate = dir + "/" + name;
    if (ExecutableError(candidate) == 0) {
      // A relative entry depends on the working directory: never run what it finds.
      if (dir[0] == '/') return candidate;
      found_relative = true;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (found_relative) return ExecError(program, "cannot run executable found relative to current directory");
  return ExecError(program, "executable file not found in $PATH");
}

}  // namespace platform
