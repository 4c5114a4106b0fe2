// The configuration file: option settings kept in a text file, one "name = value" per line,
// applied to the option set after the command line has been parsed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/error.h"
#include "platform/system/flag_set.h"

namespace core {

// A problem the configuration code finds itself. Its text is Message alone: the line number is
// kept for callers that want it and stays out of log lines.
struct ConfigError {
  std::string Message;
  std::int32_t Line = 0;  // 1-based physical line of the file; 0 when no line applies
};

// Why applying a configuration failed: a ConfigError, or an error of the file system or of the
// option set passed on unchanged.
using ConfigFailure = std::variant<ConfigError, platform::Error>;
using ConfigStatus = std::expected<void, ConfigFailure>;

// The failure's text, as the driver logs it.
platform::Error ToError(const ConfigFailure& failure);

// Applies the file named by the option `name`; an empty option value reads nothing. A missing
// file is tolerated only when the path is the option's default.
ConfigStatus ApplyConfigFlag(platform::FlagSet& flags, std::string_view name);

// Opens `path` and applies it. When the file does not exist and `path` equals `default_path`,
// nothing is read and the result is success; every other open failure is returned unchanged
// ("open <path>: <reason>").
ConfigStatus ApplyConfigFile(platform::FlagSet& flags, const std::string& path,
                             std::string_view default_path);

// Applies the lines read from the open descriptor `fd`. Once the option set has parsed a command
// line, an option the command line set to a text other than its default keeps that text. A read
// failure or a line longer than 65,535 bytes ends the file quietly; the lines before it stay
// applied.
ConfigStatus ApplyConfig(platform::FlagSet& flags, int fd);

}  // namespace core
