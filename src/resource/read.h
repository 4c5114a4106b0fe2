// Reading the content a certificate location names: a local file, an http/https URL or a file in
// a git repository.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace resource {

// Reads the whole content named by a location (a local path, an http/https URL or a git+ssh
// location), at most the content limit.
platform::Result<std::string> read(const platform::Context& ctx, std::string_view location);

}  // namespace resource
