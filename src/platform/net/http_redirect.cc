#include "platform/net/http_redirect.h"

#include <array>

#include "platform/base/text.h"

namespace platform {

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsSensitiveHeader(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kSensitive = {
      "Authorization", "Www-Authenticate",   "Cookie",
      "Cookie2",       "Proxy-Authorization", "Proxy-Authenticate"};
  for (std::string_view s : kSensitive) {
    if (ascii::EqualFold(name, s)) return true;
  }
  return false;
}

bool IsDomainOrSubdomain(std::string_view host, std::string_view parent) {
  if (ascii::EqualFold(host, parent)) return true;
  if (host.find(':') != std::string_view::npos) return false;
  if (host.size() <= parent.size() + 1 || parent.empty()) return false;
  return host[host.size() - parent.size() - 1] == '.' &&
         ascii::EqualFold(host.substr(host.size() - parent.size()), parent);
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
