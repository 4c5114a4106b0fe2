// The Gandi token check: the name and remaining lifetime of a personal access token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/instant.h"
#include "resource/check_result.h"
#include "resource/json_reply.h"

namespace resource {

// Asks the Gandi identity service about the token (the whole argument). The display name is the
// Gandi domain, " token: " and the token's name; the expiry is now plus expires_in seconds in the
// local zone.
CheckResult CheckGandiBearer(const platform::Context& ctx, std::string_view token);

// The fields of the token information reply that the check reads.
struct gandiBearer {
  std::string Name;
  int32_t ExpiresIn = 0;
};

platform::Result<gandiBearer> decodeGandiBearer(const json_reply::ChunkReader& body);

// `now` plus `seconds`, widened to nanoseconds first, shown in the local zone of that instant.
platform::Instant gandiExpiry(const platform::Instant& now, int32_t seconds);

}  // namespace resource
