// The system trust store: the certificates that server chains are verified against.
#pragma once

#include <openssl/x509_vfy.h>

#include <string>
#include <vector>

#include "platform/cert/openssl_ptr.h"

namespace platform {

struct TrustStoreSources {
  // The first readable of these files is used.
  std::vector<std::string> files;
  // Every file of these directories is used, whatever its name.
  std::vector<std::string> directories;

  // The system's usual places; SSL_CERT_FILE replaces the file list and SSL_CERT_DIR
  // (colon-separated) the directories.
  static TrustStoreSources FromProcess();

  bool operator==(const TrustStoreSources&) const = default;
};

// An OpenSSL certificate store. It is reference-counted: every TLS context given it keeps its
// own reference, so the store outlives the owner's handle as long as a connection needs it.
using TrustStore = OpenSslPtr<X509_STORE, X509_STORE_free>;

// Every certificate found in the sources, each once, in one store that any number of TLS
// connections can share (empty when none is found; null only when memory runs out). The files
// are read here; a certificate is parsed when a verification first asks for its subject. Text
// that is not a certificate is skipped.
TrustStore LoadTrustStore(const TrustStoreSources& sources);

// The store of `sources`, loaded at the first call for them and then kept for the whole process,
// so that every TLS connection made with the same sources shares one store, from any thread. Set
// up for verification as every connection of the program does it: the store's certificates are
// tried before those a server sends, and any certificate of the store is an anchor. Null only
// when memory runs out.
X509_STORE* SharedTrustStore(const TrustStoreSources& sources);

}  // namespace platform
