// Endpoint locations: a location that is read has a known scheme, a port in range, a host that is
// an address or a plain host name, and writes back out to a location read the same way; one that
// fails says so in printable text, beginning "endpoint: " or with the location parser's "parse ".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/net/resolve.h"
#include "resource/endpoint_location.h"

namespace {

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return name.front() != '.' && name.back() != '.' && name.find("..") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto location = resource::ParseEndpointLocation(text);
  if (!location) {
    const std::string& message = location.error().message;
    fuzz::Check(message.starts_with("endpoint: ") || message.starts_with("parse \""),
                "an error begins with \"endpoint: \" or the parser's \"parse \"", message);
    fuzz::Check(fuzz::IsPrintableText(message), "an error is printable text", message);
    return 0;
  }
  fuzz::Check(location->scheme != nullptr, "a scheme of the table");
  fuzz::Check(location->port != 0, "a port in range");
  const bool address = platform::IsIpAddress(location->host);
  fuzz::Check(address || IsPlainName(location->host), "the host is an address or a plain host name", location->host);
  fuzz::Check(location->server_name == location->host || IsPlainName(location->server_name),
              "the server name is the host or a plain host name", location->server_name);
  fuzz::Check(platform::IsIpAddress(location->server_name) == (location->server_name == location->host && address),
              "the server name is an address only when it is the host, given without sni=");

  // Written back out, the location reads the same.
  const bool v6 = location->host.find(':') != std::string::npos;
  std::string written = std::string(location->scheme->name) + "://" + (v6 ? "[" : "") + location->host +
                        (v6 ? "]" : "") + ":" + std::to_string(location->port);
  if (location->server_name != location->host) written += "?sni=" + location->server_name;
  const auto again = resource::ParseEndpointLocation(written);
  if (!again) fuzz::Fail("a written-out location reads again", written + " -> " + again.error().message);
  fuzz::Check(again->scheme == location->scheme && again->host == location->host && again->port == location->port &&
                  again->server_name == location->server_name,
              "the written-out location reads the same", written);
  return 0;
}
