// The domain check: when does the registration of a domain expire? Asked of the domain's registry
// over RDAP, found through the IANA bootstrap registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "resource/check_result.h"
#include "resource/rdap_bootstrap.h"

namespace resource {

// Asks about the registrable domain that holds the argument ("www.example.co.uk" asks about
// "example.co.uk", an internationalised name by its A-labels): the registry's base URL from the
// bootstrap registry of the process (fetched at the first domain line of the run), then
// GET <base>domain/<domain> with "Accept: application/rdap+json", redirects followed. The
// display name is "domain: " and the domain asked about; the expiry is the date of the domain's
// expiration event, or unknown without one. Every error begins with "domain: ".
CheckResult CheckDomain(const platform::Context& ctx, std::string_view argument);

// The same with the bootstrap registry of `bootstrap`.
CheckResult checkDomain(const platform::Context& ctx, std::string_view argument, RdapBootstrapSource& bootstrap);

// What a registry's Retry-After value tells a user: " s" after a number of seconds, an HTTP date
// as it is; nullopt for anything else, which is not shown.
std::optional<std::string> retryAfterText(std::string_view value);

}  // namespace resource
