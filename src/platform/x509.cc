#include "platform/x509.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace platform {
namespace {

struct OpensslFree {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// The certificate as OpenSSL's own X509 template lays it out (RFC 5280 4.1), except that the
// subject public key info is kept as its two parts, algorithm and bit string, and not decoded
// into a key: d2i_X509 decodes every key through the providers' decoders (about 110 µs in the
// default library context, and still a few µs with only the "null" provider), and nothing here
// needs the key. What is accepted and refused is the same as with d2i_X509.
struct PublicKeyInfo {
  X509_ALGOR* algorithm;
  ASN1_BIT_STRING* public_key;
};
struct CertificateBody {
  ASN1_INTEGER* version;
  ASN1_INTEGER* serial_number;
  X509_ALGOR* signature;
  X509_NAME* issuer;
  X509_VAL* validity;
  X509_NAME* subject;
  PublicKeyInfo* key;
  ASN1_BIT_STRING* issuer_uid;
  ASN1_BIT_STRING* subject_uid;
  STACK_OF(X509_EXTENSION)* extensions;
};
struct Certificate {
  CertificateBody* body;
  X509_ALGOR* signature_algorithm;
  ASN1_BIT_STRING* signature;
};

}  // namespace
}  // namespace platform

// The templates are defined outside the namespaces: OpenSSL's macros name the types unqualified.
using platform::Certificate;
using platform::CertificateBody;
using platform::PublicKeyInfo;

ASN1_SEQUENCE(PublicKeyInfo) = {
    ASN1_SIMPLE(PublicKeyInfo, algorithm, X509_ALGOR),
    ASN1_SIMPLE(PublicKeyInfo, public_key, ASN1_BIT_STRING),
} static_ASN1_SEQUENCE_END(PublicKeyInfo)

ASN1_SEQUENCE(CertificateBody) = {
    ASN1_EXP_OPT(CertificateBody, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(CertificateBody, serial_number, ASN1_INTEGER),
    ASN1_SIMPLE(CertificateBody, signature, X509_ALGOR),
    ASN1_SIMPLE(CertificateBody, issuer, X509_NAME),
    ASN1_SIMPLE(CertificateBody, validity, X509_VAL),
    ASN1_SIMPLE(CertificateBody, subject, X509_NAME),
    ASN1_SIMPLE(CertificateBody, key, PublicKeyInfo),
    ASN1_IMP_OPT(CertificateBody, issuer_uid, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(CertificateBody, subject_uid, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(CertificateBody, extensions, X509_EXTENSION, 3),
} static_ASN1_SEQUENCE_END(CertificateBody)

ASN1_SEQUENCE(Certificate) = {
    ASN1_SIMPLE(Certificate, body, CertificateBody),
    ASN1_SIMPLE(Certificate, signature_algorithm, X509_ALGOR),
    ASN1_SIMPLE(Certificate, signature, ASN1_BIT_STRING),
} static_ASN1_SEQUENCE_END(Certificate)

namespace platform {
namespace {

struct CertificateFree {
  void operator()(Certificate* p) const { ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(p), ASN1_ITEM_rptr(Certificate)); }
};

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

bool HasDuplicateExtensions(const CertificateBody& body) {
  const int count = X509v3_get_ext_count(body.extensions);
  for (int i = 0; i < count; ++i) {
    const ASN1_OBJECT* oid = X509_EXTENSION_get_object(X509v3_get_ext(body.extensions, i));
    for (int j = 0; j < i; ++j) {
      if (OBJ_cmp(oid, X509_EXTENSION_get_object(X509v3_get_ext(body.extensions, j))) == 0) return true;
    }
  }
  return false;
}

// The last common-name attribute of the subject, as UTF-8; "" when there is none.
Result<std::string> LastCommonName(const CertificateBody& body) {
  const X509_NAME* subject = body.subject;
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
Result<Instant> NotAfter(const CertificateBody& body) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(body.validity->notBefore, &tm) != 1 ||
      ASN1_TIME_to_tm(body.validity->notAfter, &tm) != 1) {
    return Fail("x509: malformed validity");
  }
  const CivilTime civil{static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec};
  return FromCivil(civil, 0, 0);
}

}  // namespace

Result<CertificateInfo> ParseCertificate(std::string_view der) {
  ErrorQueueMark mark;
  const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* next = begin;
  const std::unique_ptr<Certificate, CertificateFree> cert(reinterpret_cast<Certificate*>(
      ASN1_item_d2i(nullptr, &next, static_cast<long>(der.size()), ASN1_ITEM_rptr(Certificate))));
  if (!cert) return Fail("x509: malformed certificate");
  const CertificateBody& body = *cert->body;

  const size_t used = static_cast<size_t>(next - begin);
  if (DerElementSize(der.substr(0, used), 0) != used) return Fail("x509: malformed certificate");
  if (ASN1_STRING_type(body.serial_number) == V_ASN1_NEG_INTEGER) {
    return Fail("x509: negative serial number");
  }
  if (HasDuplicateExtensions(body)) {
    return Fail("x509: certificate contains duplicate extensions");
  }
  Result<Instant> not_after = NotAfter(body);
  if (!not_after) return std::unexpected(not_after.error());
  Result<std::string> common_name = LastCommonName(body);
  if (!common_name) return std::unexpected(common_name.error());
  // The decoder stops after the first certificate; whatever follows it is an error.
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
