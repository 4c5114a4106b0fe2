#include "core/config.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <set>

#include "platform/base/text.h"
#include "platform/system/file.h"
#include "platform/system/line_reader.h"

namespace core {
namespace {

// A line with its line feed must fit into this many bytes.
constexpr size_t kMaxLineWithFeed = 65536;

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
  // A read failure ends the file after what was read before it (a directory fails on its first
  // read and so reads as empty); a line too long for the buffer ends it too. Neither is reported.
  platform::LineReader lines(fd, "", kMaxLineWithFeed, platform::LineReader::ReadFailure::kEndsInput);

  for (;;) {
    const platform::Result<platform::LineReader::Line> raw = lines.Next();
    if (!raw || raw->end || raw->too_long) break;
    ++line_number;
    const std::string_view line = platform::TrimSpace(raw->text);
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
