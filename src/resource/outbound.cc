#include "resource/outbound.h"

#include "platform/net/http_status.h"
#include "settings.h"

namespace resource {

platform::Result<platform::HttpResponse> SendGetAnyStatus(const platform::Context& ctx, std::string_view url,
                                                          const platform::HttpHeaders& headers) {
  platform::Context deadline = ctx.WithTimeout(kRequestTimeout);
  platform::HttpHeaders all{{"User-Agent", std::string(settings::kUserAgent)}};
  all.insert(all.end(), headers.begin(), headers.end());
  // Every body the checks read (a certificate, a token reply) is bounded by the content limit.
  return platform::ThreadHttpClient().Get(deadline, url, all, settings::kContentLimit);
}

platform::Result<platform::HttpResponse> SendGet(const platform::Context& ctx, std::string_view url,
                                                 const platform::HttpHeaders& headers) {
  auto response = SendGetAnyStatus(ctx, url, headers);
  if (!response) return response;
  // Leaving, the response closes its body unread.
  if (const int status = response->status(); status < 200 || status > 299) return std::unexpected(StatusError(status));
  return response;
}

platform::Error StatusError(int status) {
  return {"get failed: " + std::string(platform::StatusText(status)) + " (" + std::to_string(status) + ")",
          platform::ErrorKind::kRejected};
}

}  // namespace resource
