/*
 * Asks Cloudflare's verify endpoint about a token and turns the reply into a CheckResult. The
 * argument is cut into account and token, the account decides the URL, and FetchBearerReply sends
 * the token and fills the reply record through the pointers that Fields hands out. Transport and
 * decoding errors are passed on before the reply's own fields are judged.
 */
#include "resource/cloudflare.h"

#include "platform/base/redaction.h"
#include "resource/bearer_request.h"
#include "settings.h"

namespace resource {
namespace {

// Holds pointers into reply, which must outlive the returned object and stay in place while
// decoding.
json_reply::Object Fields(cloudflareBearer& reply) {
  // The nested record has no key of its own: its field name serves as one.
  return {
      {"success", &reply.Success},
      {"Result", json_reply::Object{{"status", &reply.Result.Status}, {"expires_on", &reply.Result.ExpiresOn}}},
  };
}

}  // namespace

cloudflareArgument cutCloudflareArgument(std::string_view argument) {
  // Only the space cuts, and only the first one: further spaces belong to the token.
  const size_t space = argument.find(' ');
  // Both parts are views into the argument and are valid only as long as its text.
  if (space == std::string_view::npos) return {std::nullopt, argument};
  return {argument.substr(0, space), argument.substr(space + 1)};
}

std::string cloudflareVerifyUrl(const cloudflareArgument& argument) {
  std::string url(settings::kCloudflareApiBase);
  if (argument.account) {
    url += "/client/v4/accounts/";
    url += *argument.account;
    url += "/tokens/verify";
  } else {
    url += "/client/v4/user/tokens/verify";
  }
  return url;
}

platform::Result<cloudflareBearer> decodeCloudflareBearer(const json_reply::ChunkReader& body) {
  cloudflareBearer reply;
  if (auto decoded = json_reply::DecodeFirstValue(body, Fields(reply)); !decoded) {
    return std::unexpected(decoded.error());
  }
  return reply;
}

CheckResult CheckCloudflareBearer(const platform::Context& ctx, std::string_view argument) {
  const cloudflareArgument cut = cutCloudflareArgument(argument);
  cloudflareBearer reply;
  if (auto fetched = FetchBearerReply(ctx, cloudflareVerifyUrl(cut), cut.token, Fields(reply)); !fetched) {
    return CheckResult::Failure(fetched.error());
  }
  // Success starts out false, so a reply that lacks the field or is null fails here too.
  if (!reply.Success) return CheckResult::Failure({"Cloudflare API verify failed"});
  // The match is exact: "Active" or "active " is refused, and the message quotes the status as
  // received.
  if (reply.Result.Status != "active") {
    return CheckResult::Failure({"Cloudflare token is not active: " + reply.Result.Status});
  }
  return {"cloudflare token: " + platform::RedactToken(cut.token), reply.Result.ExpiresOn.value_or(platform::Instant{}),
          std::nullopt};
}

}  // namespace resource
