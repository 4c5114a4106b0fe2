#include "resource/github.h"

#include "platform/base/char_class.h"
#include "platform/base/rfc3339.h"
#include "platform/base/text.h"
#include "resource/bearer_request.h"
#include "settings.h"

namespace resource {
namespace {

constexpr std::string_view kExpirationHeader = "GitHub-Authentication-Token-Expiration";
// An outside value shown in an error is cut to this many bytes.
constexpr size_t kShownHeaderValue = 64;

json_reply::Object Fields(githubUser& reply) { return {{"login", &reply.Login}}; }

bool Matches(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool ok = shape[i] == '0' ? platform::ascii::IsDigit(text[i]) : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

}  // namespace

platform::Result<githubUser> decodeGitHubUser(const json_reply::ChunkReader& body) {
  githubUser reply;
  if (auto decoded = json_reply::DecodeFirstValue(body, Fields(reply)); !decoded) {
    return std::unexpected(decoded.error());
  }
  return reply;
}

platform::Result<platform::Instant> parseGitHubExpiration(std::string_view value) {
  // The shape is checked first and then written as RFC 3339, whose reader checks the calendar;
  // no library reads GitHub's own form strictly.
  std::string rfc3339;
  if (Matches(value, "0000-00-00 00:00:00 UTC")) {
    rfc3339 = std::string(value.substr(0, 10)) + "T" + std::string(value.substr(11, 8)) + "Z";
  } else if (Matches(value, "0000-00-00 00:00:00 +0000") || Matches(value, "0000-00-00 00:00:00 -0000")) {
    rfc3339 = std::string(value.substr(0, 10)) + "T" + std::string(value.substr(11, 8)) +
              std::string(value.substr(20, 3)) + ":" + std::string(value.substr(23, 2));
  }
  if (!rfc3339.empty()) {
    if (auto instant = platform::ParseRfc3339(rfc3339)) return instant;
  }
  return platform::Fail(std::string(kExpirationHeader) + " " + platform::Quote(value.substr(0, kShownHeaderValue)) +
                            " is not a date and time like \"2027-01-15 12:00:00 UTC\"",
                        platform::ErrorKind::kProtocol);
}

CheckResult CheckGitHubBearer(const platform::Context& ctx, std::string_view token) {
  githubUser reply;
  const std::string url = std::string(settings::kGitHubApiBase) + "/user";
  const auto headers =
      FetchBearerReply(ctx, url, token, Fields(reply), {{"Accept", std::string(settings::kGitHubMediaType)}});
  if (!headers) return CheckResult::Failure(headers.error());
  if (reply.Login.empty()) return CheckResult::Failure({"GitHub reply has no login", platform::ErrorKind::kProtocol});
  platform::Instant expiry;  // none: a token without expiry
  if (const auto value = platform::FindHeader(*headers, kExpirationHeader)) {
    auto parsed = parseGitHubExpiration(*value);
    if (!parsed) return CheckResult::Failure(parsed.error());
    expiry = *parsed;
  }
  return {reply.Login, expiry, std::nullopt};
}

}  // namespace resource
