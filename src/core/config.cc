#include "core/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "platform/file.h"
#include "platform/text.h"

namespace core {
namespace {

// A line with its line feed must fit into this many bytes.
constexpr size_t kMaxLineWithFeed = 65536;

// Reads the lines of a configuration file through one fixed buffer. Unlike the resource list's
// reader it never reports an error: a read failure hands out what was read before it as a last
// line, and a line too long for the buffer ends the file.
class ConfigLines {
 public:
  explicit ConfigLines(int fd) : fd_(fd), buffer_(kMaxLineWithFeed) {}

  // The next line without its LF or CR LF; nothing at the end of what can be read.
  std::optional<std::string_view> Next() {
    for (;;) {
      const char* begin = buffer_.data() + start_;
      const size_t buffered = end_ - start_;
      if (const void* lf = std::memchr(begin, '\n', buffered)) {
        size_t length = static_cast<const char*>(lf) - begin;
        start_ += length + 1;
        if (length > 0 && begin[length - 1] == '\r') --length;
        return std::string_view(begin, length);
      }
      if (buffered == buffer_.size()) return std::nullopt;  // too long: the file ends here
      if (done_) {
        if (buffered == 0) return std::nullopt;
        start_ = end_;
        return std::string_view(begin, buffered);
      }
      Fill();
    }
  }

 private:
  // Reads more after the buffered bytes; at the end of the input or on a failure, marks the
  // reader done so that what is buffered becomes the last line.
  void Fill() {
    if (start_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (n > 0) {
        end_ += static_cast<size_t>(n);
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      done_ = true;  // end of input, or a read failure (a directory fails on its first read)
      return;
    }
  }

  int fd_;
  std::vector<char> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool done_ = false;
};

// One double quote off each end of a quoted value, and nothing more: no escapes, no single quotes.
std::string_view Unquote(std::string_view value) {
  if (value.empty() || value.front() != '"' || value.back() != '"') return value;
  value.remove_prefix(1);
  if (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return value;
}

// Whether a file line for `key` may set the option: the command line's choice wins when it gave
// the option a text other than its default, unless this file already set the key.
bool MayApply(const platform::FlagSet& flags, bool command_line_parsed, const std::string& key,
              const std::set<std::string>& applied) {
  if (!command_line_parsed) return true;
  std::optional<platform::FlagInfo> flag = flags.Lookup(key);
  if (!flag) return true;  // setting it reports the unknown name
  if (applied.contains(key)) return true;
  return flag->value == flag->default_value;
}

}  // namespace

platform::Error ToError(const ConfigFailure& failure) {
  if (const ConfigError* config = std::get_if<ConfigError>(&failure)) {
    return platform::Error{config->Message};
  }
  return std::get<platform::Error>(failure);
}

ConfigStatus ApplyConfigFlag(platform::FlagSet& flags, std::string_view name) {
  std::optional<platform::FlagInfo> flag = flags.Lookup(name);
  if (!flag) return std::unexpected(ConfigError{"missing flag: " + std::string(name), 0});
  if (flag->value.empty()) return {};
  return ApplyConfigFile(flags, flag->value, flag->default_value);
}

ConfigStatus ApplyConfigFile(platform::FlagSet& flags, const std::string& path,
                             std::string_view default_path) {
  // Opened here rather than through OpenForReading: the tolerance below needs the errno value.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int reason = errno;
    if (reason == ENOENT && path == default_path) return {};  // only the default may be absent
    return std::unexpected(platform::SystemError("open", path, reason));
  }
  const platform::UniqueFd file(fd);  // closed on return, whatever ApplyConfig gives
  return ApplyConfig(flags, file.get());
}

ConfigStatus ApplyConfig(platform::FlagSet& flags, int fd) {
  const bool command_line_parsed = flags.Parsed();
  std::set<std::string> applied;
  std::int32_t line_number = 0;
  ConfigLines lines(fd);

  while (std::optional<std::string_view> raw = lines.Next()) {
    ++line_number;
    const std::string_view line = platform::TrimSpace(*raw);
    if (line.empty() || line.front() == '#') continue;

    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return std::unexpected(ConfigError{"missing equals: " + std::string(line), line_number});
    }
    const std::string key(platform::TrimSpace(line.substr(0, equals)));
    const std::string_view value = Unquote(platform::TrimSpace(line.substr(equals + 1)));

    if (!MayApply(flags, command_line_parsed, key, applied)) continue;
    if (platform::Status set = flags.Set(key, value); !set) return std::unexpected(set.error());
    applied.insert(key);
  }
  return {};
}

}  // namespace core
