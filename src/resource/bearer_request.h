// The request shared by the token checks: one GET with the token as a bearer credential, and the
// first JSON value of a successful reply decoded.
#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/net/http_client.h"
#include "resource/json_reply.h"

namespace resource {

// Sends a GET for `url` through SendGet (outbound.h) with "Authorization: Bearer <token>" after
// the User-Agent, then `headers`, and decodes the first JSON value of a 2xx reply into `fields`
// while reading the body under the request deadline. Gives the reply's headers, for a service that
// tells something there. Errors are the client's (which never show the header's value; a token
// with CR, LF or NUL is refused before anything is sent), the status error, or the decoder's.
// The Authorization header goes no further than the first host and its subdomains on redirects.
platform::Result<platform::HttpHeaders> FetchBearerReply(const platform::Context& ctx, std::string_view url,
                                                         std::string_view token, const json_reply::Object& fields,
                                                         const platform::HttpHeaders& headers = {});

}  // namespace resource
