// What every check returns: a display name, an expiry instant and, on failure, an error.
#pragma once

#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/instant.h"

namespace resource {

struct CheckResult {
  std::string name;
  platform::Instant expires;  // the zero instant: valid with unknown expiry
  std::optional<platform::Error> error;

  static CheckResult Failure(platform::Error error) { return {{}, {}, std::move(error)}; }
};

}  // namespace resource
