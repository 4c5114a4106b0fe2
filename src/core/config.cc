#include "core/config.h"

#include <string>

namespace core {

// Reading configuration files is not built yet: only the empty path, which reads nothing, succeeds.
platform::Status ApplyConfigFlag(platform::FlagSet& flags, std::string_view name) {
  std::optional<platform::FlagInfo> flag = flags.Lookup(name);
  if (!flag) return platform::Fail("missing flag: " + std::string(name));
  if (flag->value.empty()) return {};
  return platform::Fail("configuration files are not supported yet");
}

}  // namespace core
