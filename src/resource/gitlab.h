// The GitLab token check: the name and expiry of a personal, project or group access token, on
// gitlab.com or a self-managed GitLab.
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

// The argument is "<token> [host=<host>]"; the host (settings::kGitLabHost when not given) is
// asked GET https://<host>/api/v4/personal_access_tokens/self with the token as a bearer
// credential, which, unlike GitLab's PRIVATE-TOKEN header, the client drops on a redirect to
// another host. The display name is "<host> token: " and the token's name; the expiry is the start
// of the expires_at day in UTC, or unknown when it is null. A revoked or inactive token fails.
CheckResult CheckGitLabBearer(const platform::Context& ctx, std::string_view argument);

struct gitlabArgument {
  std::string token;
  std::string host;  // a host name or address, with an optional ":<port>"; in lower case
};

// Cuts the argument. Errors never show the token, nor a word that may be part of it:
//   gitlab: after the token, only host=<host> may follow
//   gitlab: no token before host=
//   gitlab: host= takes a host name or address and an optional port: "<host>"
platform::Result<gitlabArgument> parseGitLabArgument(std::string_view argument);

// The fields of the token reply that the check reads.
struct gitlabToken {
  std::string Name;
  bool Revoked = false;
  bool Active = true;  // a reply without the field says nothing against the token
  std::optional<std::string> ExpiresAt;
};

platform::Result<gitlabToken> decodeGitLabToken(const json_reply::ChunkReader& body);

// expires_at, strictly "2027-01-15", as 00:00:00 UTC of that day: the report never promises a
// day the token does not have. Fails with
// GitLab expires_at "<value, at most 64 bytes>" is not a date like "2027-01-15"
platform::Result<platform::Instant> parseGitLabDate(std::string_view value);

}  // namespace resource
