#include "core/legal.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace core {
namespace {

// The name a write error gives for the stream; a FILE* does not know its path.
std::string_view StreamName(std::FILE* out) {
  if (out == stderr) return "/dev/stderr";
  if (out == stdout) return "/dev/stdout";
  return "output";
}

platform::Status Write(std::FILE* out, std::string_view text) {
  if (text.empty()) return {};
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) == text.size()) return {};
  return std::unexpected(platform::SystemError("write", StreamName(out), errno ? errno : EIO));
}

platform::Status WriteFile(std::FILE* out, const LegalTree& tree, const std::string& path) {
  if (platform::Status header = Write(out, "# " + path + "\n\n"); !header) return header;
  platform::Result<std::string_view> content = tree.Open(path);
  if (!content) return std::unexpected(content.error());
  // A broken stream also ends the walk after the header: nothing more could be written to it.
  if (platform::Status body = Write(out, *content); !body) return body;
  return Write(out, "\n");
}

platform::Status WriteDirectory(std::FILE* out, const LegalTree& tree, const std::string& dir) {
  platform::Result<std::vector<TreeDirEntry>> entries = tree.ReadDir(dir);
  if (!entries) return {};  // passed over without a message
  for (const TreeDirEntry& entry : *entries) {
    const std::string path = dir == "." ? entry.name : dir + "/" + entry.name;
    platform::Status written = entry.is_directory ? WriteDirectory(out, tree, path)
                                                  : WriteFile(out, tree, path);
    if (!written) return written;
  }
  return {};
}

}  // namespace

platform::Status WriteLegal(std::FILE* out, const LegalTree& tree) {
  platform::Status written = WriteDirectory(out, tree, ".");
  if (written && std::fflush(out) != 0) {
    return std::unexpected(platform::SystemError("write", StreamName(out), errno));
  }
  return written;
}

}  // namespace core
