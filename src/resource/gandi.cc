#include "resource/gandi.h"

#include <ctime>

#include "resource/bearer_request.h"
#include "settings.h"

namespace resource {
namespace {

json_reply::Object Fields(gandiBearer& reply) {
  return {{"pat_name", &reply.Name}, {"expires_in", &reply.ExpiresIn}};
}

}  // namespace

platform::Result<gandiBearer> decodeGandiBearer(const json_reply::ChunkReader& body) {
  gandiBearer reply;
  if (auto decoded = json_reply::DecodeFirstValue(body, Fields(reply)); !decoded) {
    return std::unexpected(decoded.error());
  }
  return reply;
}

platform::Instant gandiExpiry(const platform::Instant& now, int32_t seconds) {
  platform::Instant expiry = platform::AddNanos(now, static_cast<int64_t>(seconds) * platform::kNanosPerSecond);
  // The local zone's offset at the expiry itself, which differs from now's across a change of
  // daylight saving time.
  const time_t at = static_cast<time_t>(expiry.unix_seconds);
  std::tm local{};
  if (localtime_r(&at, &local) != nullptr) expiry.offset_seconds = static_cast<int32_t>(local.tm_gmtoff);
  return expiry;
}

CheckResult CheckGandiBearer(const platform::Context& ctx, std::string_view token) {
  gandiBearer reply;
  const std::string url = std::string(settings::kGandiIdBase) + "/tokeninfo";
  if (auto fetched = FetchBearerReply(ctx, url, token, Fields(reply)); !fetched) {
    return CheckResult::Failure(fetched.error());
  }
  // The clock is read after decoding, so the expiry counts from the reply's arrival.
  return {std::string(settings::kGandiDomain) + " token: " + reply.Name, gandiExpiry(platform::Now(), reply.ExpiresIn),
          std::nullopt};
}

}  // namespace resource
