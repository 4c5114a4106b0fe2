// Values the program is built with: product identity and the hosts of the services it asks.
#pragma once

#include <string_view>

namespace settings {

// The Gandi domain begins the Gandi resource keyword and the Gandi display name.
inline constexpr std::string_view kGandiDomain = "gandi.net";
inline constexpr std::string_view kGandiKeyword = "gandi.net:bearer";
static_assert(kGandiKeyword.starts_with(kGandiDomain) &&
                  kGandiKeyword.substr(kGandiDomain.size()) == ":bearer",
              "the Gandi keyword is the Gandi domain followed by \":bearer\"");

// Sent as the User-Agent of every outbound HTTP request.
inline constexpr std::string_view kUserAgent = "dev.lapsewatch/1.0 (+https://lapsewatch.dev/)";
// The product's web page, named at the end of the help text.
inline constexpr std::string_view kWebPage = "https://lapsewatch.dev/";
inline constexpr std::string_view kCloudflareApiBase = "https://api.cloudflare.com";
inline constexpr std::string_view kGandiIdBase = "https://id.gandi.net";

}  // namespace settings
