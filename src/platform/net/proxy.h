// Choice of the proxy for one request, from the proxy variables of the environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace platform {

// The proxy variables as the process found them, read once.
struct ProxyEnvironment {
  std::string http_proxy;   // HTTP_PROXY, else http_proxy
  std::string https_proxy;  // HTTPS_PROXY, else https_proxy
  std::string no_proxy;     // NO_PROXY, else no_proxy
  bool cgi = false;         // REQUEST_METHOD is set: the process runs as a CGI program

  static ProxyEnvironment FromProcess();
};

class ProxySelector {
 public:
  explicit ProxySelector(const ProxyEnvironment& env);

  // The proxy URL for a request to `scheme`://`hostname`:`port` (port empty for the scheme's
  // default), or the empty text for a direct connection. Fails when a CGI program would send an
  // http request through HTTP_PROXY, which a client of the CGI program could have set.
  Result<std::string> ProxyFor(std::string_view scheme, std::string_view hostname,
                               std::string_view port) const;

 private:
  // One NO_PROXY entry.
  struct Rule {
    enum class Kind { kAddressRange, kDomain } kind;
    unsigned char address[16] = {};  // IPv4 addresses in their IPv4-mapped IPv6 form
    int prefix_bits = 128;           // 128 for a single address
    std::string domain;              // with a leading "."
    bool domain_itself = false;      // the domain matches too, not only its subdomains
    std::string port;                // empty: any port
  };
  bool Bypass(std::string_view hostname, std::string_view port) const;

  std::string http_proxy_;
  std::string https_proxy_;
  bool cgi_;
  bool bypass_all_ = false;
  std::vector<Rule> rules_;
};

}  // namespace platform
