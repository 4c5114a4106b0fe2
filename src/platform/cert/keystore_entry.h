// What the readers of key stores (PKCS#12, JKS, JCEKS) give: the store's entries in file order,
// each with its alias and its certificates as DER, not yet decoded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct KeystoreEntry {
  // The entry's name: a Java store's alias (lower-cased by Java), a PKCS#12 friendly name.
  // Absent for a PKCS#12 certificate that has none.
  std::optional<std::string> alias;
  // A key entry's chain from its own certificate up, or one trusted certificate; empty for an
  // entry that holds no certificate (a JCEKS secret key).
  std::vector<std::string> certificates;
};

// Bounds on what a store may claim, far above what any real one holds (a Java trust store has a
// few hundred entries, a chain a handful of certificates): a count read from the file is checked
// against them before anything is done with it.
inline constexpr size_t kMaxKeystoreEntries = 100'000;
inline constexpr size_t kMaxChainLength = 100;

}  // namespace platform
