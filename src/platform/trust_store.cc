#include "platform/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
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

class PemCollector {
 public:
  PemCollector() : out_(BIO_new(BIO_s_mem())) {}

  void Add(const std::string& data) {
    std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    // PEM_read_bio_X509 passes over blocks of other kinds and stops at the end or at a broken
    // certificate block.
    while (std::unique_ptr<X509, X509Free> cert{PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)}) {
      unsigned char* der = nullptr;
      int len = i2d_X509(cert.get(), &der);
      if (len <= 0) continue;
      bool fresh = seen_.emplace(reinterpret_cast<char*>(der), static_cast<size_t>(len)).second;
      OPENSSL_free(der);
      if (fresh) PEM_write_bio_X509(out_.get(), cert.get());
    }
    ERR_clear_error();
  }

  std::string Text() const {
    char* data = nullptr;
    long len = BIO_get_mem_data(out_.get(), &data);
    return std::string(data, static_cast<size_t>(len));
  }

 private:
  std::unique_ptr<BIO, BioFree> out_;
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

std::string LoadTrustStorePem(const TrustStoreSources& sources) {
  PemCollector collector;
  for (const std::string& file : sources.files) {
    if (auto data = ReadFile(file)) {
      collector.Add(*data);
      break;
    }
  }
  for (const std::string& dir : sources.directories) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (auto data = ReadFile(it->path().string())) collector.Add(*data);
    }
  }
  return collector.Text();
}

}  // namespace platform
