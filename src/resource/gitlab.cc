#include "resource/gitlab.h"

#include <array>
#include <charconv>

#include "platform/base/char_class.h"
#include "platform/base/rfc3339.h"
#include "platform/base/text.h"
#include "platform/net/host_name.h"
#include "platform/net/resolve.h"
#include "platform/net/url.h"
#include "resource/bearer_request.h"
#include "resource/line_options.h"
#include "settings.h"

namespace resource {
namespace {

constexpr std::string_view kHostOption = "host";
// An outside value shown in an error is cut to this many bytes.
constexpr size_t kShownExpiresAt = 64;

json_reply::Object Fields(gitlabToken& reply) {
  return {{"name", &reply.Name}, {"revoked", &reply.Revoked}, {"active", &reply.Active}, {"expires_at", &reply.ExpiresAt}};
}

// A host name or address, then an optional ":<port>" from 1 to 65535, and nothing else.
bool IsHostAndPort(std::string_view text) {
  if (text.empty() || text.find_first_of("/?#@\\") != std::string_view::npos) return false;
  const auto url = platform::ParseLocation("https://" + std::string(text));
  if (!url || url->user || !url->path.empty() || url->force_query || !url->raw_query.empty()) return false;
  const std::string host = url->Hostname();
  const bool ipv6 = host.find(':') != std::string::npos;
  // An IPv6 address stands in brackets, and nothing else does.
  const bool known = url->host.starts_with('[') ? ipv6 && platform::IsIpAddress(host)
                                                 : !ipv6 && (platform::IsIpAddress(host) || platform::IsHostName(host));
  if (!known) return false;
  if (url->host.ends_with(':')) return false;
  const std::string port = url->Port();
  if (port.empty()) return true;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  return ec == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

}  // namespace

platform::Result<gitlabArgument> parseGitLabArgument(std::string_view argument) {
  static constexpr std::array<std::string_view, 1> kKnown{kHostOption};
  auto cut = ParseLineArguments("gitlab", argument, kKnown);
  // The option parser's errors name the word they stumble on, which may be half of a token with
  // a space inside: they are not shown.
  if (!cut) return platform::Fail("gitlab: after the token, only host=<host> may follow", platform::ErrorKind::kBadInput);
  if (cut->location.starts_with(std::string(kHostOption) + "=")) {
    return platform::Fail("gitlab: no token before host=", platform::ErrorKind::kBadInput);
  }
  gitlabArgument out{std::move(cut->location), std::string(settings::kGitLabHost)};
  if (const auto host = cut->options.find(std::string(kHostOption)); host != cut->options.end()) {
    if (!IsHostAndPort(host->second)) {
      return platform::Fail("gitlab: host= takes a host name or address and an optional port: " +
                                platform::Quote(host->second),
                            platform::ErrorKind::kBadInput);
    }
    out.host = platform::ascii::Lower(host->second);
  }
  return out;
}

platform::Result<gitlabToken> decodeGitLabToken(const json_reply::ChunkReader& body) {
  gitlabToken reply;
  if (auto decoded = json_reply::DecodeFirstValue(body, Fields(reply)); !decoded) {
    return std::unexpected(decoded.error());
  }
  return reply;
}

platform::Result<platform::Instant> parseGitLabDate(std::string_view value) {
  bool shape = value.size() == 10 && value[4] == '-' && value[7] == '-';
  for (size_t i = 0; shape && i < value.size(); ++i) {
    shape = i == 4 || i == 7 || platform::ascii::IsDigit(value[i]);
  }
  // RFC 3339's reader checks the calendar once the shape is known to be a plain date.
  if (shape) {
    if (auto instant = platform::ParseRfc3339(std::string(value) + "T00:00:00Z")) return instant;
  }
  return platform::Fail("GitLab expires_at " + platform::Quote(value.substr(0, kShownExpiresAt)) +
                            " is not a date like \"2027-01-15\"",
                        platform::ErrorKind::kProtocol);
}

CheckResult CheckGitLabBearer(const platform::Context& ctx, std::string_view argument) {
  auto cut = parseGitLabArgument(argument);
  if (!cut) return CheckResult::Failure(cut.error());
  gitlabToken reply;
  const std::string url = "https://" + cut->host + "/api/v4/personal_access_tokens/self";
  if (auto fetched = FetchBearerReply(ctx, url, cut->token, Fields(reply)); !fetched) {
    return CheckResult::Failure(fetched.error());
  }
  if (reply.Revoked) return CheckResult::Failure({"GitLab token is revoked", platform::ErrorKind::kRejected});
  if (!reply.Active) return CheckResult::Failure({"GitLab token is not active", platform::ErrorKind::kRejected});
  if (reply.Name.empty()) {
    return CheckResult::Failure({"GitLab reply has no token name", platform::ErrorKind::kProtocol});
  }
  platform::Instant expiry;  // none: a token without expiry
  if (reply.ExpiresAt) {
    auto parsed = parseGitLabDate(*reply.ExpiresAt);
    if (!parsed) return CheckResult::Failure(parsed.error());
    expiry = *parsed;
  }
  return {reply.Name, expiry, std::nullopt};
}

}  // namespace resource
