#include "resource/bearer_request.h"

#include <string>

#include "resource/outbound.h"

namespace resource {

platform::Result<platform::HttpHeaders> FetchBearerReply(const platform::Context& ctx, std::string_view url,
                                                         std::string_view token, const json_reply::Object& fields,
                                                         const platform::HttpHeaders& headers) {
  platform::HttpHeaders all{{"Authorization", "Bearer " + std::string(token)}};
  all.insert(all.end(), headers.begin(), headers.end());
  auto response = SendGet(ctx, url, all);
  if (!response) return std::unexpected(response.error());
  // The response closes its body and then releases the deadline on every path out of here.
  if (auto decoded = json_reply::DecodeFirstValue([&] { return response->ReadSome(); }, fields); !decoded) {
    return std::unexpected(decoded.error());
  }
  return response->headers();
}

}  // namespace resource
