// Reading a certificate location that is an http or https URL.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace resource {

// The whole body of a successful GET of `url`, sent as every check sends its requests
// (SendGet in outbound.h): within 5 seconds, at most the content limit. A status outside 2xx
// fails with "get failed: <reason phrase> (<code>)".
platform::Result<std::string> readURL(const platform::Context& ctx, std::string_view url);

}  // namespace resource
