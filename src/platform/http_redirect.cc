/*
 * Answers the questions that arise when an HTTP redirect is followed: whether a status is a
 * redirect, which headers are sensitive, whether one host lies within another's domain, and which
 * Referer to send. The functions keep no state; header and host names are compared without regard
 * to ASCII case.
 */
#include "platform/http_redirect.h"

#include <array>

namespace platform {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsSensitiveHeader(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kSensitive = {
      "Authorization", "Www-Authenticate",   "Cookie",
      "Cookie2",       "Proxy-Authorization", "Proxy-Authenticate"};
  for (std::string_view s : kSensitive) {
    if (EqualFold(name, s)) return true;
  }
  return false;
}

bool IsDomainOrSubdomain(std::string_view host, std::string_view parent) {
  if (EqualFold(host, parent)) return true;
  // A colon means a port or an IPv6 address, which has no subdomains.
  if (host.find(':') != std::string_view::npos) return false;
  // Keeps the index below in range and requires a label before the dot. For "a.example.com" (13)
  // and "example.com" (11) the dot is looked for at index 1; "badexample.com" has a "d" in that
  // place.
  if (host.size() <= parent.size() + 1 || parent.empty()) return false;
  return host[host.size() - parent.size() - 1] == '.' &&
         EqualFold(host.substr(host.size() - parent.size()), parent);
}

std::string RefererFor(const Url& previous, const Url& next) {
  if (previous.scheme == "https" && next.scheme == "http") return "";
  Url referer = previous;
  referer.user.reset();
  referer.fragment.clear();
  referer.raw_fragment.clear();
  return referer.String();
}

}  // namespace platform
