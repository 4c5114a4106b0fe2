// The configuration file named by an option of the command line.
#pragma once

#include <string_view>

#include "platform/error.h"
#include "platform/flag_set.h"

namespace core {

// Applies the configuration file named by the option `name` of `flags`. An empty option value
// reads no file and succeeds.
platform::Status ApplyConfigFlag(platform::FlagSet& flags, std::string_view name);

}  // namespace core
