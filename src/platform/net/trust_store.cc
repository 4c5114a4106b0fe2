#include "platform/net/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <unordered_set>
#include <string_view>
#include <utility>

#include "platform/cert/der.h"
#include "platform/cert/openssl_ptr.h"

namespace platform {
namespace {

using Name = OpenSslPtr<X509_NAME, X509_NAME_free>;

// The subject of a DER certificate, found by stepping over the fields before it (RFC 5280
// 4.1); null when they are not there in DER framing.
Name SkimSubject(std::string_view der) {
  der::Reader top(der);
  const std::optional<der::Element> certificate = top.Next();
  if (!certificate || !certificate->IsUniversal(der::kSequence)) return nullptr;
  der::Reader parts(certificate->content);
  const std::optional<der::Element> body = parts.Next();
  if (!body || !body->IsUniversal(der::kSequence)) return nullptr;
  der::Reader fields(body->content);
  std::optional<der::Element> field = fields.Next();
  if (field && field->Is(der::TagClass::kContextSpecific, 0)) field = fields.Next();  // the version
  // The serial number, signature algorithm, issuer and validity.
  for (int skipped = 0; skipped < 4 && field; ++skipped) field = fields.Next();
  if (!field) return nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(field->encoded.data());
  return Name(d2i_X509_NAME(nullptr, &p, static_cast<long>(field->encoded.size())));
}

// The subject of a DER certificate; null when it does not parse as one. The whole certificate is
// parsed only when skimming fails.
Name SubjectOf(std::string_view der) {
  if (Name subject = SkimSubject(der)) return subject;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  OpenSslPtr<X509, X509_free> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  return Name(cert ? X509_NAME_dup(X509_get_subject_name(cert.get())) : nullptr);
}

// The certificates of a store, kept as DER and each parsed the first time that a chain asks for
// its subject. Parsing a certificate decodes its public key, and OpenSSL spends more on that for
// the system's few hundred certificates than on a whole run of kept-alive requests; a run needs
// the few anchors of the servers it meets. OpenSSL calls GetBySubject when its store holds no
// certificate of a subject; what it adds there stays for later connections.
class DeferredCertificates {
 public:
  void Add(Name subject, std::string der) {
    const Entry& entry = entries_.emplace_back(Entry{std::move(subject), std::move(der), false});
    known_.insert(entry.der);  // entries never move: the view stays valid
  }

  // Whether a certificate of these DER bytes has been added.
  bool Has(std::string_view der) const { return known_.contains(der); }

  static int GetBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
    auto* self = static_cast<DeferredCertificates*>(X509_LOOKUP_get_method_data(lookup));
    if (type != X509_LU_X509 || self == nullptr) return 0;
    return self->AddMatching(X509_LOOKUP_get_store(lookup), name, ret) ? 1 : 0;
  }

  static void Free(X509_LOOKUP* lookup) {
    delete static_cast<DeferredCertificates*>(X509_LOOKUP_get_method_data(lookup));
  }

 private:
  struct Entry {
    Name subject;
    std::string der;
    bool parsed;
  };

  bool AddMatching(X509_STORE* store, const X509_NAME* name, X509_OBJECT* ret) {
    std::lock_guard lock(mu_);
    bool added = false;
    for (Entry& entry : entries_) {
      if (entry.parsed || X509_NAME_cmp(entry.subject.get(), name) != 0) continue;
      entry.parsed = true;
      const auto* p = reinterpret_cast<const unsigned char*>(entry.der.data());
      OpenSslPtr<X509, X509_free> cert(d2i_X509(nullptr, &p, static_cast<long>(entry.der.size())));
      // OpenSSL decodes a certificate's extensions (key identifiers, constraints) on first use
      // and keeps them in the certificate; done here, before the store shares it, so that
      // verifications on other threads only read them.
      if (cert) X509_check_purpose(cert.get(), -1, 0);
      added = (cert && X509_STORE_add_cert(store, cert.get()) == 1) || added;
    }
    ERR_clear_error();
    if (!added) return false;
    // The result is the store's own certificate. OpenSSL's caller takes a reference of its own
    // and never drops the one set here, so that one is given back at once, as OpenSSL's
    // documentation of lookup methods asks.
    if (X509_STORE_lock(store) != 1) return false;
    X509_OBJECT* found = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
    X509* cert = found != nullptr ? X509_OBJECT_get0_X509(found) : nullptr;
    bool ok = cert != nullptr && X509_OBJECT_set1_X509(ret, cert) == 1;
    if (ok) X509_free(cert);
    X509_STORE_unlock(store);
    return ok;
  }

  std::mutex mu_;
  std::deque<Entry> entries_;
  std::unordered_set<std::string_view> known_;
};

X509_LOOKUP_METHOD* DeferredLookupMethod() {
  // Never freed: a store that uses it may be freed as late as the end of the process.
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("deferred certificates");
    if (m != nullptr) {
      X509_LOOKUP_meth_set_get_by_subject(m, &DeferredCertificates::GetBySubject);
      X509_LOOKUP_meth_set_free(m, &DeferredCertificates::Free);
    }
    return m;
  }();
  return method;
}

// Reads the sources' files in order. The same file reached twice (the system's directory names
// each certificate file again under a hashed link) is read once, and so is each certificate:
// the system's bundle holds the same ones as the directory.
class SourceReader {
 public:
  explicit SourceReader(DeferredCertificates& out) : out_(out) {}

  // False when the file is not a regular file or cannot be read.
  bool AddFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!files_.emplace(st.st_dev, st.st_ino).second) return true;
    // Read through OpenSSL's file BIO, a buffer at a time: neither the whole file is held nor a
    // C++ stream set up (the first one sets up locales, code a run of handshakes alone does not
    // otherwise touch).
    OpenSslPtr<BIO, BIO_free> in(BIO_new_file(path.c_str(), "rb"));
    if (!in) {
      ERR_clear_error();
      return false;
    }
    AddPem(in.get());
    return true;
  }

 private:
  // Blocks of other kinds are passed over; reading stops at the end, at text that is not PEM
  // and at a certificate block that does not parse. (A certificate whose fields before the
  // subject parse but some later one does not is found out only when a chain asks for it; it
  // is left out then, the file's later certificates kept.)
  void AddPem(BIO* in) {
    while (true) {
      char* name_raw = nullptr;
      char* header_raw = nullptr;
      unsigned char* der_raw = nullptr;
      long len = 0;
      if (PEM_read_bio(in, &name_raw, &header_raw, &der_raw, &len) != 1) break;
      const OpenSslMemory<char> name(name_raw), header(header_raw);
      const OpenSslMemory<> der_data(der_raw);
      if (std::strcmp(name.get(), PEM_STRING_X509) != 0 && std::strcmp(name.get(), PEM_STRING_X509_OLD) != 0) {
        continue;
      }
      std::string der(reinterpret_cast<char*>(der_data.get()), static_cast<size_t>(len));
      if (out_.Has(der)) continue;
      auto subject = SubjectOf(der);
      if (!subject) break;
      out_.Add(std::move(subject), std::move(der));
    }
    ERR_clear_error();
  }

  DeferredCertificates& out_;
  std::set<std::pair<dev_t, ino_t>> files_;
};

struct CloseDirectory {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::vector<std::string> SplitColons(std::string_view text) {
  std::vector<std::string> parts;
  while (true) {
    size_t colon = text.find(':');
    if (!text.substr(0, colon).empty()) parts.emplace_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return parts;
    text.remove_prefix(colon + 1);
  }
}

}  // namespace

TrustStoreSources TrustStoreSources::FromProcess() {
  TrustStoreSources sources;
  sources.files = {
      "/etc/ssl/certs/ca-certificates.crt",
      "/etc/pki/tls/certs/ca-bundle.crt",
      "/etc/ssl/ca-bundle.pem",
      "/etc/pki/tls/cacert.pem",
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
      "/etc/ssl/cert.pem",
  };
  sources.directories = {"/etc/ssl/certs", "/etc/pki/tls/certs"};
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    sources.files = {file};
  }
  if (const char* dirs = std::getenv("SSL_CERT_DIR"); dirs != nullptr && *dirs != '\0') {
    sources.directories = SplitColons(dirs);
  }
  return sources;
}

TrustStore LoadTrustStore(const TrustStoreSources& sources) {
  auto certificates = std::make_unique<DeferredCertificates>();
  SourceReader reader(*certificates);
  for (const std::string& file : sources.files) {
    if (reader.AddFile(file)) break;
  }
  for (const std::string& dir : sources.directories) {
    const std::unique_ptr<DIR, CloseDirectory> entries(::opendir(dir.c_str()));
    if (!entries) continue;
    while (const dirent* entry = ::readdir(entries.get())) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") reader.AddFile(dir + "/" + std::string(name));
    }
  }

  TrustStore store(X509_STORE_new());
  X509_LOOKUP_METHOD* method = DeferredLookupMethod();
  X509_LOOKUP* lookup = store && method ? X509_STORE_add_lookup(store.get(), method) : nullptr;
  if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, certificates.get()) != 1) return nullptr;
  certificates.release();  // the lookup's now: freed with the store
  return store;
}

X509_STORE* SharedTrustStore(const TrustStoreSources& sources) {
  static std::mutex mu;
  // Never freed: a store lives as long as the process, and its connections keep references.
  static std::vector<std::pair<TrustStoreSources, TrustStore>> stores;
  std::lock_guard lock(mu);
  for (const auto& [known, store] : stores) {
    if (known == sources) return store.get();
  }
  TrustStore store = LoadTrustStore(sources);
  if (!store) return nullptr;
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return stores.emplace_back(sources, std::move(store)).second.get();
}

}  // namespace platform
