#include "platform/x509.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

namespace platform {
namespace {

struct LibCtxFree {
  void operator()(OSSL_LIB_CTX* p) const { OSSL_LIB_CTX_free(p); }
};
struct ProviderUnload {
  void operator()(OSSL_PROVIDER* p) const { OSSL_PROVIDER_unload(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct OpensslFree {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// A library context that holds only the "null" provider: parsing then skips the costly attempt
// to decode the public key through the default provider's decoders (about 10 µs per certificate
// instead of about 110 µs). Nothing here needs the key.
class ParseContext {
 public:
  ParseContext() : ctx_(OSSL_LIB_CTX_new()) {
    if (ctx_) null_provider_.reset(OSSL_PROVIDER_load(ctx_.get(), "null"));
  }
  OSSL_LIB_CTX* get() const { return null_provider_ ? ctx_.get() : nullptr; }

 private:
  std::unique_ptr<OSSL_LIB_CTX, LibCtxFree> ctx_;
  std::unique_ptr<OSSL_PROVIDER, ProviderUnload> null_provider_;  // unloaded before ctx_ is freed
};

OSSL_LIB_CTX* SharedParseContext() {
  static const ParseContext context;
  return context.get();
}

// Leaves the thread's OpenSSL error queue as it was found, whatever parsing pushed onto it.
class ErrorQueueMark {
 public:
  ErrorQueueMark() { ERR_set_mark(); }
  ~ErrorQueueMark() { ERR_pop_to_mark(); }
  ErrorQueueMark(const ErrorQueueMark&) = delete;
  ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

constexpr int kMaxDerDepth = 32;

// The size of the DER element at the start of `der`, checking its framing down through every
// constructed element: definite lengths in minimal form, no constructed strings. OpenSSL's
// decoder also takes BER forms, which a DER certificate must not use.
std::optional<size_t> DerElementSize(std::string_view der, int depth) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(der[i]); };
  size_t pos = 0;
  if (der.size() < 2) return std::nullopt;
  const uint8_t identifier = byte(pos++);
  uint32_t tag_number = identifier & 0x1f;
  if (tag_number == 0x1f) {
    tag_number = 0;
    for (int digits = 0;; ++digits) {
      if (pos >= der.size() || digits == 4) return std::nullopt;
      const uint8_t b = byte(pos++);
      if (digits == 0 && b == 0x80) return std::nullopt;  // leading zero digit
      tag_number = (tag_number << 7) | (b & 0x7f);
      if ((b & 0x80) == 0) break;
    }
    if (tag_number < 0x1f) return std::nullopt;  // should have used the short form
  }
  if (pos >= der.size()) return std::nullopt;
  const uint8_t first_length = byte(pos++);
  size_t length = first_length;
  if (first_length == 0x80) return std::nullopt;  // indefinite length
  if (first_length > 0x80) {
    const size_t count = first_length & 0x7f;
    if (count > 4 || der.size() - pos < count || byte(pos) == 0) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | byte(pos++);
    if (length < 0x80) return std::nullopt;  // should have used the short form
  }
  if (length > der.size() - pos) return std::nullopt;

  const bool constructed = (identifier & 0x20) != 0;
  const bool universal = (identifier & 0xc0) == 0;
  if (constructed) {
    // Only SEQUENCE and SET are constructed among the universal types in DER.
    if (universal && tag_number != 16 && tag_number != 17) return std::nullopt;
    if (depth >= kMaxDerDepth) return std::nullopt;
    std::string_view content = der.substr(pos, length);
    while (!content.empty()) {
      const std::optional<size_t> inner = DerElementSize(content, depth + 1);
      if (!inner) return std::nullopt;
      content.remove_prefix(*inner);
    }
  }
  return pos + length;
}

bool HasDuplicateExtensions(const X509* cert) {
  const int count = X509_get_ext_count(cert);
  for (int i = 0; i < count; ++i) {
    const ASN1_OBJECT* oid = X509_EXTENSION_get_object(X509_get_ext(cert, i));
    for (int j = 0; j < i; ++j) {
      if (OBJ_cmp(oid, X509_EXTENSION_get_object(X509_get_ext(cert, j))) == 0) return true;
    }
  }
  return false;
}

// The last common-name attribute of the subject, as UTF-8; "" when there is none.
Result<std::string> LastCommonName(const X509* cert) {
  const X509_NAME* subject = X509_get_subject_name(cert);
  const X509_NAME_ENTRY* last = nullptr;
  for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) == NID_commonName) last = entry;
  }
  if (!last) return std::string();
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(last));
  std::unique_ptr<unsigned char, OpensslFree> owned(utf8);
  if (length < 0) return Fail("x509: malformed common name");
  return std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
}

// The end of the validity period; the start must be a well-formed time as well.
Result<Instant> NotAfter(const X509* cert) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(X509_get0_notBefore(cert), &tm) != 1 ||
      ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) != 1) {
    return Fail("x509: malformed validity");
  }
  const CivilTime civil{static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec};
  return FromCivil(civil, 0, 0);
}

}  // namespace

Result<CertificateInfo> ParseCertificate(std::string_view der) {
  ErrorQueueMark mark;
  OSSL_LIB_CTX* ctx = SharedParseContext();
  if (!ctx) return Fail("x509: cannot set up the parser");

  const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* next = begin;
  X509* raw = X509_new_ex(ctx, nullptr);
  if (!raw) return Fail("x509: out of memory");
  // On failure d2i_X509 frees the object it was given and sets the pointer to null.
  d2i_X509(&raw, &next, static_cast<long>(der.size()));
  const std::unique_ptr<X509, X509Free> cert(raw);
  if (!cert) return Fail("x509: malformed certificate");

  const size_t used = static_cast<size_t>(next - begin);
  if (DerElementSize(der.substr(0, used), 0) != used) return Fail("x509: malformed certificate");
  if (ASN1_STRING_type(X509_get0_serialNumber(cert.get())) == V_ASN1_NEG_INTEGER) {
    return Fail("x509: negative serial number");
  }
  if (HasDuplicateExtensions(cert.get())) {
    return Fail("x509: certificate contains duplicate extensions");
  }
  Result<Instant> not_after = NotAfter(cert.get());
  if (!not_after) return std::unexpected(not_after.error());
  Result<std::string> common_name = LastCommonName(cert.get());
  if (!common_name) return std::unexpected(common_name.error());
  // d2i_X509 stops after the first certificate; whatever follows it is an error.
  if (used != der.size()) return Fail("x509: trailing data");
  return CertificateInfo{std::move(*common_name), *not_after};
}

Result<CertificateInfo> CertificateInfoOf(const X509* cert) {
  ErrorQueueMark mark;
  unsigned char* encoded = nullptr;
  const int length = i2d_X509(cert, &encoded);
  const std::unique_ptr<unsigned char, OpensslFree> owned(encoded);
  if (length <= 0) return Fail("x509: malformed certificate");
  return ParseCertificate(
      std::string_view(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length)));
}

}  // namespace platform
