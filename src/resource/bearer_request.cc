#include "resource/bearer_request.h"

#include <string>

#include "resource/outbound.h"

namespace resource {

platform::Status FetchBearerReply(const platform::Context& ctx, std::string_view url, std::string_view token,
                                  const json_reply::Object& fields) {
  auto response = SendGet(ctx, url, {{"Authorization", "Bearer " + std::string(token)}});
  if (!response) return std::unexpected(response.error());
  // The response closes its body and then releases the deadline on every path out of here.
  return json_reply::DecodeFirstValue([&] { return response->ReadSome(); }, fields);
}

}  // namespace resource
