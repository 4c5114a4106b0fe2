// The Cloudflare token check: is an API token active, and when does it expire?
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/instant.h"
#include "resource/check_result.h"
#include "resource/json_reply.h"

namespace resource {

// Verifies the token with the Cloudflare API. The argument is "<account id> <token>" (cut at the
// first space only) or, without a space, the token alone. The display name shows the token
// redacted; the expiry is the reply's expires_on in its own offset, or unknown.
CheckResult CheckCloudflareBearer(const platform::Context& ctx, std::string_view argument);

// The fields of the verification reply that the check reads.
struct cloudflareBearerResult {
  std::string Status;
  std::optional<platform::Instant> ExpiresOn;
};
struct cloudflareBearer {
  bool Success = false;
  cloudflareBearerResult Result;
};

platform::Result<cloudflareBearer> decodeCloudflareBearer(const json_reply::ChunkReader& body);

// The argument cut into account id (empty in the token form) and token.
struct cloudflareArgument {
  std::optional<std::string_view> account;
  std::string_view token;
};
cloudflareArgument cutCloudflareArgument(std::string_view argument);

// The verification URL of the account form or of the token form.
std::string cloudflareVerifyUrl(const cloudflareArgument& argument);

}  // namespace resource
