// The IANA bootstrap registry of RDAP services for domain names (RFC 9224): which server answers
// for which top-level domain. Fetched at the first domain line of a run and kept for the rest.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "resource/json_reply.h"

namespace resource {

// The registry lists some 1,200 domains; a file with far more is not the registry, and would make
// the run hold a map as large as its content.
inline constexpr size_t kRdapBootstrapMaxDomains = 20000;

class RdapBootstrap {
 public:
  // The base URL of the service for `domain` (lower-case A-labels): the first https URL of the
  // service whose domain is the longest one that ends `domain` at a label's start, with a final
  // "/" added when it has none. Fails with "no RDAP service for .<top-level label> in the IANA
  // registry", or "no https RDAP service for .<domain matched> in the IANA registry" when the
  // service lists http URLs only.
  platform::Result<std::string> BaseUrlFor(std::string_view domain) const;

  size_t domains() const { return services_of_.size(); }

 private:
  friend class RdapBootstrapDecoder;
  std::map<std::string, size_t, std::less<>> services_of_;  // domain -> index into base_urls_
  std::vector<std::string> base_urls_;                      // empty: the service has no https URL
};

// Decodes the registry: an object whose "services" is an array of services, each an array that
// begins with an array of domains and an array of base URLs (texts); further members are ignored.
// Domains longer than 253 characters name nothing and are skipped; more than
// kRdapBootstrapMaxDomains others fail. Errors are the reader's own
// (json_first_value.h), "not JSON: <the fault>" or "not a bootstrap registry: <what is wrong>".
platform::Result<RdapBootstrap> DecodeRdapBootstrap(const json_reply::ChunkReader& body);

// The registry of a run: fetched by the first call of Get, which calls on other threads wait for,
// and the same outcome, a failure too, for every later call, so that the file is asked for at
// most once a run however many domain lines and workers there are.
class RdapBootstrapSource {
 public:
  explicit RdapBootstrapSource(std::string url) : url_(std::move(url)) {}

  // The registry, or why it could not be had: the client's error, the status error, or the
  // decoder's.
  const platform::Result<RdapBootstrap>& Get(const platform::Context& ctx);

 private:
  std::string url_;
  std::once_flag once_;
  std::optional<platform::Result<RdapBootstrap>> outcome_;
};

// The source of the process, for settings::kRdapBootstrapUrl.
RdapBootstrapSource& SharedRdapBootstrap();

}  // namespace resource
