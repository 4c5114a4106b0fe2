// The entries of a PKCS#12 file: it holds loose certificate bags, some named (a friendly name) or
// tied to a key (a local key id), and the others the issuers of those. An entry is a named or
// keyed certificate with the chain of its issuers found among the bags, as Java builds a key
// entry's chain when it loads such a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/cert/keystore_entry.h"

namespace platform {

struct CertificateBag {
  std::string der;
  std::optional<std::string> friendly_name;
  bool has_key_id = false;
};

// One entry per named or keyed bag, in file order, with the issuers found by name and key
// identifier among all bags (at most kMaxChainLength certificates, each at most once in a chain,
// up to a self-issued one); then one entry for each bag in no chain. When no bag is named or
// keyed, every bag is an entry of its own. A bag that OpenSSL cannot decode stands alone, for the
// certificate parser to refuse.
std::vector<KeystoreEntry> ChainEntries(const std::vector<CertificateBag>& bags);

}  // namespace platform
