// One successfully checked resource of the list.
#pragma once

#include <string>

#include "platform/base/instant.h"

struct ExpiringResource {
  int Line = 0;          // 1-based physical line of the resource list
  std::string Name;      // display name from the check
  platform::Instant Expires;  // the zero instant: valid with unknown expiry
};
