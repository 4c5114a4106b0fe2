// Where an `endpoint` line connects: SCHEME://HOST[:PORT][?sni=NAME], and the table of schemes
// with their default ports and the protocol opening each speaks before TLS. A protocol that
// turns TLS on in its own way is one more row here and one more opening in
// platform/net/opening/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/net/opening/opening.h"

namespace resource {

struct EndpointScheme {
  std::string_view name;
  uint16_t default_port;  // 0: the port must be given
  platform::Opening opening;
};

// Listed in this order by the error for an unknown scheme.
inline constexpr std::array<EndpointScheme, 15> kEndpointSchemes{{
    // TLS from the first byte.
    {"tls", 0, platform::Opening::kNone},
    {"https", 443, platform::Opening::kNone},
    {"smtps", 465, platform::Opening::kNone},
    {"imaps", 993, platform::Opening::kNone},
    {"pop3s", 995, platform::Opening::kNone},
    {"ldaps", 636, platform::Opening::kNone},
    {"ftps", 990, platform::Opening::kNone},
    // TLS after the protocol's own opening.
    {"smtp", 25, platform::Opening::kSmtp},
    {"imap", 143, platform::Opening::kImap},
    {"pop3", 110, platform::Opening::kPop3},
    {"ftp", 21, platform::Opening::kFtp},
    {"ldap", 389, platform::Opening::kLdap},
    {"postgres", 5432, platform::Opening::kPostgres},
    {"mysql", 3306, platform::Opening::kMysql},
    {"xmpp", 5222, platform::Opening::kXmpp},
}};

struct EndpointLocation {
  const EndpointScheme* scheme = nullptr;
  std::string host;  // a host name, or an IPv4 or IPv6 address without brackets
  uint16_t port = 0;
  // The name the server's certificate must be valid for, and the server name sent (SNI): the
  // ?sni= name, else the host. An address is verified as an address, and sends no server name.
  std::string server_name;
};

// Reads an endpoint location. The scheme is matched without regard to case; a lone "/" after the
// authority counts as no path. Nothing else may follow the port: a path, user information, a
// fragment or any query parameter but one sni= each fail with an error that says so, beginning
// "endpoint: ". A location that is not a URL at all fails with the location parser's error.
platform::Result<EndpointLocation> ParseEndpointLocation(std::string_view text);

}  // namespace resource
