// What every outbound HTTP request of the checks shares, so that no check can send one without it:
// the 5-second request deadline, the User-Agent, the process-wide client and the status test.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/net/http_client.h"

namespace resource {

inline constexpr std::chrono::seconds kRequestTimeout{5};

// Starts the request deadline from `ctx` and sends a GET for `url` through the process-wide
// client, with the User-Agent followed by `headers`. A final status outside 200 to 299 fails
// with the status error (StatusError), the body unread. The returned response keeps the
// deadline for reading its body, which is bounded by the content limit (settings::kContentLimit).
platform::Result<platform::HttpResponse> SendGet(const platform::Context& ctx, std::string_view url,
                                                 const platform::HttpHeaders& headers = {});

// The same without the status test, for a check that tells some statuses apart: the response
// whatever its final status.
platform::Result<platform::HttpResponse> SendGetAnyStatus(const platform::Context& ctx, std::string_view url,
                                                          const platform::HttpHeaders& headers = {});

// The status error: "get failed: <reason phrase> (<code>)", of the kind kRejected.
platform::Error StatusError(int status);

}  // namespace resource
