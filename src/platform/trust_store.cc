#include "platform/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>

namespace platform {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct OpenSslFree {
  void operator()(void* p) const { OPENSSL_free(p); }
};

std::optional<std::string> ReadFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(data).str();
}

bool IsCertificateBlock(const char* name) {
  return std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0;
}

class StoreBuilder {
 public:
  StoreBuilder() : store_(X509_STORE_new()) {}

  // The system's bundle file and its directory hold the same certificates several times over
  // (the bundle, each file, each hashed link to it); they are compared as DER before they are
  // parsed, since parsing, public keys included, is what costs.
  void Add(const std::string& data) {
    if (!store_) return;
    std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    // Blocks of other kinds are passed over; reading stops at the end, at a block that is not
    // PEM and at a certificate block that does not parse.
    while (true) {
      char* name_raw = nullptr;
      char* header_raw = nullptr;
      unsigned char* der_raw = nullptr;
      long len = 0;
      if (PEM_read_bio(in.get(), &name_raw, &header_raw, &der_raw, &len) != 1) break;
      std::unique_ptr<char, OpenSslFree> name(name_raw), header(header_raw);
      std::unique_ptr<unsigned char, OpenSslFree> der(der_raw);
      if (!IsCertificateBlock(name.get())) continue;
      if (!seen_.emplace(reinterpret_cast<char*>(der.get()), static_cast<size_t>(len)).second) continue;
      const unsigned char* p = der.get();
      std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, len));
      if (!cert) break;
      X509_STORE_add_cert(store_.get(), cert.get());
    }
    ERR_clear_error();
  }

  TrustStore Take() { return std::move(store_); }

 private:
  TrustStore store_;
  std::set<std::string> seen_;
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

void X509StoreFree::operator()(X509_STORE* store) const { X509_STORE_free(store); }

TrustStore LoadTrustStore(const TrustStoreSources& sources) {
  StoreBuilder builder;
  for (const std::string& file : sources.files) {
    if (auto data = ReadFile(file)) {
      builder.Add(*data);
      break;
    }
  }
  for (const std::string& dir : sources.directories) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (auto data = ReadFile(it->path().string())) builder.Add(*data);
    }
  }
  return builder.Take();
}

}  // namespace platform
