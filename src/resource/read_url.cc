#include "resource/read_url.h"

#include "platform/net/http_client.h"
#include "resource/outbound.h"

namespace resource {

platform::Result<std::string> readURL(const platform::Context& ctx, std::string_view url) {
  auto response = SendGet(ctx, url);
  if (!response) return std::unexpected(response.error());
  // The response closes its body on every path as it goes out of scope.
  return response->ReadAll();
}

}  // namespace resource
