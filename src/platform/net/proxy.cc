/*
 * Decides from the usual proxy variables whether a request goes through a proxy. FromProcess reads
 * the environment, the ProxySelector constructor turns the NO_PROXY list into rules once, and
 * ProxyFor picks the proxy for the scheme and asks Bypass whether a rule exempts the host. An
 * empty result means a direct connection. Addresses of both families are compared as 16 bytes, so
 * one prefix comparison serves them all.
 */
#include "platform/net/proxy.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/text.h"

namespace platform {
namespace {

std::string FirstSetVariable(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so the other spelling still gets its turn.
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// Parses an IPv4 or IPv6 address into 16 bytes, IPv4 in its IPv4-mapped form.
bool ParseAddress(std::string_view text, unsigned char out[16]) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string s(text);
  in_addr v4;
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    std::memset(out, 0, 10);
    out[10] = out[11] = 0xff;
    std::memcpy(out + 12, &v4, 4);
    return true;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(out, &v6, 16);
    return true;
  }
  return false;
}

bool IsMappedV4(const unsigned char a[16]) {
  static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(a, prefix, 12) == 0;
}

bool IsLoopback(const unsigned char a[16]) {
  static const unsigned char v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return (IsMappedV4(a) && a[12] == 127) || std::memcmp(a, v6_loopback, 16) == 0;
}

bool PrefixEqual(const unsigned char a[16], const unsigned char b[16], int bits) {
  int whole = bits / 8;
  if (std::memcmp(a, b, whole) != 0) return false;
  int rest = bits % 8;
  if (rest == 0) return true;
  unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

// A proxy value without a scheme names an HTTP proxy.
std::string NormalizeProxy(std::string value) {
  // Empty has to stay empty, as ProxyFor takes it for "no proxy".
  if (value.empty() || value.find("://") != std::string::npos) return value;
  return "http://" + value;
}

}  // namespace

ProxyEnvironment ProxyEnvironment::FromProcess() {
  ProxyEnvironment env;
  env.http_proxy = FirstSetVariable("HTTP_PROXY", "http_proxy");
  env.https_proxy = FirstSetVariable("HTTPS_PROXY", "https_proxy");
  env.no_proxy = FirstSetVariable("NO_PROXY", "no_proxy");
  // CGI passes request headers on as HTTP_* variables, so HTTP_PROXY may there come from a
  // client's "Proxy" header.
  env.cgi = std::getenv("REQUEST_METHOD") != nullptr;
  return env;
}

ProxySelector::ProxySelector(const ProxyEnvironment& env)
    : http_proxy_(NormalizeProxy(env.http_proxy)),
      https_proxy_(NormalizeProxy(env.https_proxy)),
      cgi_(env.cgi) {
  std::string_view list = env.no_proxy;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string entry = ascii::Lower(ascii::Trim(list.substr(0, comma), " \t"));
    // The last entry needs its own case: npos + 1 wraps to 0, and the loop would take the same
    // entry forever.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") {
      bypass_all_ = true;
      continue;
    }
    Rule rule;
    rule.kind = Rule::Kind::kAddressRange;
    // An address range: "192.168.0.0/16", "fd00::/8".
    if (size_t slash = entry.find('/'); slash != std::string::npos) {
      std::string bits = entry.substr(slash + 1);
      // At most three digits and nothing else, so std::stoi can neither throw nor overflow. A bad
      // range is dropped, not tried as a domain.
      if (!ParseAddress(entry.substr(0, slash), rule.address) || bits.empty() ||
          bits.find_first_not_of("0123456789") != std::string::npos || bits.size() > 3) {
        continue;
      }
      int n = std::stoi(bits);
      bool v4 = entry.find(':') == std::string::npos;
      if (n > (v4 ? 32 : 128)) continue;
      rule.prefix_bits = v4 ? 96 + n : n;
      rules_.push_back(std::move(rule));
      continue;
    }
    // Host and optional port: "host", "host:port", "[v6]", "[v6]:port", or a bare IPv6 address.
    std::string host = entry;
    if (entry.front() == '[') {
      size_t close = entry.find(']');
      if (close == std::string::npos) continue;
      host = entry.substr(1, close - 1);
      std::string after = entry.substr(close + 1);
      // "[::1]:8080" gives host "::1" and port "8080"; anything else after the bracket, even a
      // lone ':', drops the entry.
      if (after.size() > 1 && after.front() == ':') rule.port = after.substr(1);
      else if (!after.empty()) continue;
    } else if (size_t colon = entry.find(':');
               colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos) {
      // Exactly one colon means a port; two or more mean a bare IPv6 address, which stays whole.
      // An empty port matches every port.
      host = entry.substr(0, colon);
      rule.port = entry.substr(colon + 1);
    }
    // Also guards host.front() below, for an entry such as ":80".
    if (host.empty()) continue;
    if (ParseAddress(host, rule.address)) {
      rules_.push_back(std::move(rule));
      continue;
    }
    // A domain covers its subdomains; "foo.com" also matches itself, ".foo.com" and "*.foo.com"
    // only the subdomains.
    rule.kind = Rule::Kind::kDomain;
    if (host.starts_with("*.")) host.erase(0, 1);
    rule.domain_itself = host.front() != '.';
    // The leading dot makes the suffix test stop at a label: ".foo.com" matches "a.foo.com" but
    // not "barfoo.com".
    rule.domain = rule.domain_itself ? "." + host : host;
    rules_.push_back(std::move(rule));
  }
}

bool ProxySelector::Bypass(std::string_view hostname, std::string_view port) const {
  std::string host = ascii::Lower(hostname);
  // This machine is reached directly whatever NO_PROXY says.
  if (host == "localhost") return true;
  unsigned char address[16];
  bool is_address = ParseAddress(host, address);
  if (is_address && IsLoopback(address)) return true;
  if (bypass_all_) return true;
  for (const Rule& rule : rules_) {
    if (!rule.port.empty() && rule.port != port) continue;
    if (rule.kind == Rule::Kind::kAddressRange) {
      // Names are not resolved here, so a range applies only to hosts written as addresses.
      if (is_address && PrefixEqual(address, rule.address, rule.prefix_bits)) return true;
    } else if (host.ends_with(rule.domain) ||
               (rule.domain_itself && host == std::string_view(rule.domain).substr(1))) {
      return true;
    }
  }
  return false;
}

Result<std::string> ProxySelector::ProxyFor(std::string_view scheme, std::string_view hostname,
                                            std::string_view port) const {
  const std::string& proxy = scheme == "https" ? https_proxy_ : http_proxy_;
  if (proxy.empty()) return std::string();
  // Comes after the test for an empty proxy, so a CGI process without one still connects directly,
  // but before Bypass, so even an exempt host gets the error.
  if (scheme == "http" && cgi_) {
    return Fail("refusing to use HTTP_PROXY value in CGI environment");
  }
  std::string effective_port(port);
  // Rules compare ports as text, so "foo.com:443" matches an https request without a port only
  // once the default is filled in.
  if (effective_port.empty()) effective_port = scheme == "https" ? "443" : "80";
  if (Bypass(hostname, effective_port)) return std::string();
  return proxy;
}

}  // namespace platform
