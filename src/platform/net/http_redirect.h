// The rules for following a redirect: which statuses redirect, which headers may go along, and
// the Referer of the next request.
#pragma once

#include <string>
#include <string_view>

#include "platform/net/url.h"

namespace platform {

// 301, 302, 303, 307 and 308 redirect (when the response names a Location).
bool IsRedirectStatus(int status);

// Headers that carry credentials: they follow a redirect only within the first host's domain.
bool IsSensitiveHeader(std::string_view name);

// Whether `host` is `parent` or a subdomain of it. Host names without port, compared without
// regard to letter case; an IPv6 address is never a subdomain.
bool IsDomainOrSubdomain(std::string_view host, std::string_view parent);

// The Referer of a request to `next` redirected from `previous`: the previous URL without user
// information and fragment, or the empty text (none is sent) from https to http.
std::string RefererFor(const Url& previous, const Url& next);

}  // namespace platform
