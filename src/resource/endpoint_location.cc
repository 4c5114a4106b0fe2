/*
 * Turns the text of an endpoint location into a scheme entry, host, port and server name. The URL
 * parser splits the text, ParseEndpointLocation refuses the parts the form has no place for, and
 * PortOf and SniOf read the port and the query. The first fault found is the one reported, so the
 * order of the checks decides the message.
 */
#include "resource/endpoint_location.h"

#include <algorithm>
#include <charconv>

#include "platform/base/text.h"
#include "platform/net/host_name.h"
#include "platform/net/resolve.h"
#include "platform/net/url.h"

namespace resource {
namespace {

constexpr std::string_view kForm = "SCHEME://HOST[:PORT][?sni=NAME]";

platform::Error Failure(std::string reason) { return platform::Error{"endpoint: " + std::move(reason)}; }

// Returns a pointer into the table, not a copy, and null for an unknown name. The parsed location
// keeps that pointer.
const EndpointScheme* FindScheme(std::string_view name) {
  const auto it = std::find_if(kEndpointSchemes.begin(), kEndpointSchemes.end(),
                               [&](const EndpointScheme& s) { return s.name == name; });
  return it == kEndpointSchemes.end() ? nullptr : &*it;
}

std::string SchemeList() {
  std::string list;
  for (const EndpointScheme& s : kEndpointSchemes) list.append(list.empty() ? "" : ", ").append(s.name);
  return list;
}

platform::Result<uint16_t> PortOf(const platform::Url& url, const EndpointScheme& scheme) {
  const std::string text = url.Port();
  if (text.empty()) {
    // The port text is empty for both "HOST" and "HOST:"; the colon left at the end of the host
    // tells them apart. A bracketed IPv6 address ends in ']' and is not caught by this.
    if (url.host.ends_with(':')) return std::unexpected(Failure("empty port after \":\""));
    // Zero in the table marks a scheme without a default port, for which the location must name
    // one.
    if (scheme.default_port == 0) {
      return std::unexpected(Failure(std::string(scheme.name) + " needs a port: " + std::string(scheme.name) +
                                     "://HOST:PORT"));
    }
    return scheme.default_port;
  }
  // Wider than a port, so that 70000 is parsed and then fails the range test instead of wrapping
  // to 4464. A number too large even for this type sets ec, and trailing characters leave end
  // short of the text's end.
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::unexpected(Failure("port " + platform::Quote(text) + " out of range (1 to 65535)"));
  }
  return static_cast<uint16_t>(value);
}

// The one query parameter, sni=NAME: the name, or empty when there is no query.
platform::Result<std::string> SniOf(const platform::Url& url) {
  // With force_query set, an empty query still enters the loop, where its empty pair is refused as
  // an unknown parameter.
  if (!url.force_query && url.raw_query.empty()) return std::string();
  std::string sni;
  std::string_view rest = url.raw_query;
  while (true) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    // Without '=' the key is the whole pair, so a bare "sni" needs the second test to be refused.
    if (key != "sni" || eq == std::string_view::npos) {
      return std::unexpected(Failure("unknown query parameter " + platform::Quote(key) + "; only sni= is allowed"));
    }
    // Empty values are refused below, so a name already held here can only come from an earlier
    // parameter.
    if (!sni.empty()) return std::unexpected(Failure("sni= given twice"));
    const std::string_view value = pair.substr(eq + 1);
    if (value.empty()) return std::unexpected(Failure("sni= needs a host name"));
    if (platform::IsIpAddress(value)) return std::unexpected(Failure("sni= takes a host name, not an address"));
    if (!platform::IsHostName(value)) return std::unexpected(Failure("invalid sni= host name " + platform::Quote(value)));
    sni = value;
    if (amp == std::string_view::npos) return sni;
    // After a trailing '&' the rest is empty, and the next round refuses it as an unknown
    // parameter.
    rest.remove_prefix(amp + 1);
  }
}

}  // namespace

platform::Result<EndpointLocation> ParseEndpointLocation(std::string_view text) {
  if (text.empty()) return std::unexpected(Failure("no location; write " + std::string(kForm)));
  platform::Result<platform::Url> url = platform::ParseLocation(text);
  if (!url) return std::unexpected(url.error());
  if (url->scheme.empty()) return std::unexpected(Failure("no scheme; write " + std::string(kForm)));
  const EndpointScheme* scheme = FindScheme(url->scheme);
  if (scheme == nullptr) {
    return std::unexpected(
        Failure("unknown scheme " + platform::Quote(url->scheme) + "; supported: " + SchemeList()));
  }
  if (url->omit_authority || !url->opaque.empty()) {
    return std::unexpected(Failure("no \"//\" after the scheme; write " + std::string(kForm)));
  }
  // The user information is never shown: it may hold a password.
  if (url->user) return std::unexpected(Failure("user information is not allowed"));
  // A lone "/" after the host is accepted and ignored.
  if (!url->path.empty() && url->path != "/") {
    return std::unexpected(Failure("a path is not allowed: " + platform::Quote(url->EscapedPath())));
  }
  // Searches the original text, so an empty fragment, a '#' at the very end, is refused too.
  if (text.find('#') != std::string_view::npos) return std::unexpected(Failure("a fragment is not allowed"));

  EndpointLocation location;
  location.scheme = scheme;
  location.host = url->Hostname();
  if (location.host.empty()) return std::unexpected(Failure("no host"));
  // The parser has refused an IPv6 address outside brackets, and anything in brackets but one.
  if (!platform::IsIpAddress(location.host) && (url->host.starts_with('[') || !platform::IsHostName(location.host))) {
    return std::unexpected(Failure("invalid host " + platform::Quote(location.host)));
  }
  platform::Result<uint16_t> port = PortOf(*url, *scheme);
  if (!port) return std::unexpected(port.error());
  location.port = *port;
  platform::Result<std::string> sni = SniOf(*url);
  if (!sni) return std::unexpected(sni.error());
  // Without sni= the host serves as the server name, even when it is an IP address.
  location.server_name = sni->empty() ? location.host : *sni;
  return location;
}

}  // namespace resource
