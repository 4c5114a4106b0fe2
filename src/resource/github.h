// The GitHub token check: whose token is it, and when does it expire?
#pragma once

#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/instant.h"
#include "resource/check_result.h"
#include "resource/json_reply.h"

namespace resource {

// Asks the GitHub API for the account of the token (the whole argument): GET /user with the token
// as a bearer credential. The display name is "github.com token: " and the account's login; the
// expiry is the reply's GitHub-Authentication-Token-Expiration header, in the offset it is written
// with, or unknown without it (a token that never expires). A refused token fails with the status
// error, "get failed: Unauthorized (401)".
CheckResult CheckGitHubBearer(const platform::Context& ctx, std::string_view token);

// The fields of the user reply that the check reads.
struct githubUser {
  std::string Login;
};

platform::Result<githubUser> decodeGitHubUser(const json_reply::ChunkReader& body);

// The header's value, strictly one of "2027-01-15 12:00:00 UTC" and "2027-01-15 12:00:00 +0100"
// (a numeric offset, east of UTC when "+"), as an instant in that offset. Fails with
// GitHub-Authentication-Token-Expiration "<value, at most 64 bytes>" is not a date and time
// like "2027-01-15 12:00:00 UTC"
platform::Result<platform::Instant> parseGitHubExpiration(std::string_view value);

}  // namespace resource
