// Values the program is built with: product identity and the hosts of the services it asks.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/base/byte_limit.h"
#include "platform/base/time_limit.h"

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
// The most content read from outside for one resource: a certificate location (a local file, an
// http(s) body after gzip decoding, the output of `git archive`) or a token reply's body. A larger
// one fails its line at once ("larger than 16 MiB"), so a hostile source can never make the run
// hold much more than this.
inline constexpr platform::ByteLimit kContentLimit{16 * 1024 * 1024, "16 MiB"};

// The longest one git+ssh line may take, from the start of `git archive` to its end: a server
// that accepts the connection and never answers would otherwise hold the run for ever. When it
// passes, git and everything it started (ssh) are ended and the line fails.
inline constexpr std::chrono::seconds kGitDeadline{60};

// The longest one endpoint line may take, from name resolution through the protocol's opening
// to the end of the TLS handshake. Mail servers commonly wait about 6 seconds before their
// greeting, so the 5 seconds of an HTTP request would fail healthy servers.
inline const platform::TimeLimit kEndpointDeadline{std::chrono::seconds(10), "10 s"};

// The resource list read when neither -input nor a configuration file names one.
inline constexpr std::string_view kDefaultInput = "lapsewatch.txt";

inline constexpr std::string_view kCloudflareApiBase = "https://api.cloudflare.com";
inline constexpr std::string_view kGandiIdBase = "https://id.gandi.net";

// Domain lines: the IANA bootstrap registry of RDAP services for DNS (RFC 9224), fetched at most
// once a run, and the media type RDAP servers answer with (RFC 7480).
inline constexpr std::string_view kRdapBootstrapUrl = "https://data.iana.org/rdap/dns.json";
inline constexpr std::string_view kRdapMediaType = "application/rdap+json";

// GitHub token lines: the REST API and its media type. No
// API version is asked for: the user reply's login has been the same in every one, and a version
// that GitHub retires would fail every line.
inline constexpr std::string_view kGitHubApiBase = "https://api.github.com";
inline constexpr std::string_view kGitHubMediaType = "application/vnd.github+json";

// GitLab token lines: the host asked when the line names none.
inline constexpr std::string_view kGitLabHost = "gitlab.com";

}  // namespace settings
