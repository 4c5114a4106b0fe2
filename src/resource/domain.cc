/*
 * Finds out when a domain's registration expires: the argument is cut to its registrable domain,
 * the bootstrap registry gives the base URL for it, and the reply to a GET there is decoded into a
 * date. Each step needs the result of the one before, and the first failure ends the check.
 */
#include "resource/domain.h"

#include <algorithm>

#include "platform/base/char_class.h"
#include "platform/net/registrable_domain.h"
#include "resource/outbound.h"
#include "resource/rdap_reply.h"
#include "settings.h"

namespace resource {
namespace {

constexpr int kNotFound = 404;
constexpr int kTooManyRequests = 429;

// Adds the prefix to the errors of all steps, so the messages passed in must not carry it
// themselves.
CheckResult Failure(platform::Error error) { return CheckResult::Failure(platform::Prefixed("domain: ", std::move(error))); }

using platform::ascii::IsDigit;

// An HTTP date in the one form servers send (RFC 9110, IMF-fixdate): "Sun, 06 Nov 1994 08:49:37
// GMT". Only its shape matters, as it is shown and not computed with, so it is read by hand.
bool IsImfFixdate(std::string_view v) {
  constexpr std::string_view kShape = "Aaa, 00 Aaa 0000 00:00:00 GMT";
  if (v.size() != kShape.size()) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    // In the shape '0' stands for a digit, 'A' for a capital and 'a' for a small letter; other
    // characters stand for themselves. Values are not checked: "Xyz, 99 Abc 0000 99:99:99 GMT"
    // passes.
    const char want = kShape[i];
    const bool ok = want == '0'   ? IsDigit(v[i])
                    : want == 'A' ? v[i] >= 'A' && v[i] <= 'Z'
                    : want == 'a' ? v[i] >= 'a' && v[i] <= 'z'
                                  : v[i] == want;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> retryAfterText(std::string_view value) {
  // Longer than 9 digits is more than 30 years: no wait to tell anyone about.
  if (!value.empty() && value.size() <= 9 && std::all_of(value.begin(), value.end(), IsDigit)) {
    // Drops leading zeros but keeps one digit: "007" gives "7 s". For "000" the search finds
    // nothing and returns npos, so the minimum picks the last digit, giving "0 s".
    const size_t first = std::min(value.find_first_not_of('0'), value.size() - 1);
    return std::string(value.substr(first)) + " s";
  }
  if (IsImfFixdate(value)) return std::string(value);
  return std::nullopt;
}

CheckResult checkDomain(const platform::Context& ctx, std::string_view argument, RdapBootstrapSource& bootstrap) {
  const auto domain = platform::RegistrableDomainOf(argument);
  if (!domain) return Failure(domain.error());
  const auto& registry = bootstrap.Get(ctx);
  if (!registry) return Failure(platform::Prefixed("IANA RDAP registry: ", registry.error()));
  const auto base = registry->BaseUrlFor(domain->domain);
  if (!base) return Failure(base.error());

  // Nothing is put between the base URL and "domain/", so the base has to end in a slash.
  auto response = SendGetAnyStatus(ctx, *base + "domain/" + domain->domain,
                                   {{"Accept", std::string(settings::kRdapMediaType)}});
  if (!response) return Failure(response.error());
  const int status = response->status();
  if (status == kNotFound) {
    return Failure({domain->domain + " is not registered (404)", platform::ErrorKind::kNotFound});
  }
  if (status == kTooManyRequests) {
    std::string reason = "rate limited by the registry (429)";
    if (const auto value = platform::FindHeader(response->headers(), "Retry-After")) {
      // A value of neither form is left out, so arbitrary header text does not get into the
      // message.
      if (const auto wait = retryAfterText(*value)) reason += ", retry after " + *wait;
    }
    return Failure({std::move(reason), platform::ErrorKind::kRejected});
  }
  if (status < 200 || status > 299) return Failure(StatusError(status));

  // The decoder draws the body through this callback, so a read that fails halfway also comes back
  // as the error of the reply.
  const auto reply = DecodeRdapDomain([&] { return response->ReadSome(); });
  if (!reply) return Failure(reply.error());
  return {domain->domain, reply->expiration.value_or(platform::Instant{}), std::nullopt};
}

CheckResult CheckDomain(const platform::Context& ctx, std::string_view argument) {
  return checkDomain(ctx, argument, SharedRdapBootstrap());
}

}  // namespace resource
