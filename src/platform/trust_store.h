// The system trust store: the certificates that server chains are verified against.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct TrustStoreSources {
  // The first readable of these files is used.
  std::vector<std::string> files;
  // Every file of these directories is used, whatever its name.
  std::vector<std::string> directories;

  // The system's usual places; SSL_CERT_FILE replaces the file list and SSL_CERT_DIR
  // (colon-separated) the directories.
  static TrustStoreSources FromProcess();
};

// Every certificate found in the sources, each once, as PEM text (empty when none is found).
// Text that is not a certificate is skipped.
std::string LoadTrustStorePem(const TrustStoreSources& sources);

}  // namespace platform
