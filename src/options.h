// lapsewatch's own options, registered for its run and for the companions, which read the list
// that lapsewatch would read with the same options and configuration file.
#pragma once

#include <string>

#include "core/flags.h"
#include "platform/base/error.h"
#include "platform/system/flag_set.h"

// Registers -input on `flags` (its value into `input`, which starts as the default list) and,
// through `shell`, the standard options (help, version, legal notices, configuration file).
platform::Status RegisterOptions(platform::FlagSet& flags, std::string& input, core::Flags& shell);
