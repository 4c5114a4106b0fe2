#include "platform/cert/x509.h"

#include <cstdint>
#include <optional>

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/cert/asn1_time.h"
#include "platform/cert/der.h"
#include "platform/cert/openssl_error_mark.h"
#include "platform/cert/openssl_ptr.h"
#include "platform/cert/x509_name.h"

namespace platform {
namespace {

// The certificate as OpenSSL's own X509 template lays it out (RFC 5280 4.1), except that the
// subject public key info is kept as its two parts, algorithm and bit string, and not decoded
// into a key: d2i_X509 decodes every key through the providers' decoders (about 110 µs in the
// default library context, and still a few µs with only the "null" provider), and nothing here
// needs the key. Whatever this decodes, d2i_X509 decodes as well; ParseCertificate then refuses
// the non-DER forms that both let through.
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

void FreeCertificate(Certificate* p) { ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(p), ASN1_ITEM_rptr(Certificate)); }

// A Name (RFC 5280 4.1.2.4) whose SEQUENCE of RDNs or one of whose RDN SETs carries a primitive
// tag: OpenSSL's Name decoder does not look at that bit there. Framing flaws are left to
// der::CheckedElementSize.
bool HasPrimitiveNamePart(const der::Element& name) {
  if (!name.constructed) return true;
  der::Reader rdns(name.content);
  while (const std::optional<der::Element> rdn = rdns.Next()) {
    if (!rdn->constructed) return true;
  }
  return false;
}

// A BIT STRING not in DER form: constructed, or with unused bits that are set, which OpenSSL
// clears instead of refusing them.
bool IsFlawedBitString(const std::optional<der::Element>& element) {
  return element && (element->constructed || !der::IsBitString(element->content));
}

// An extension's critical flag other than 0x00 or 0xFF: OpenSSL takes any non-zero byte as TRUE.
bool HasFlawedCriticalFlag(const der::Element& explicit_extensions) {
  der::Reader outer(explicit_extensions.content);
  const std::optional<der::Element> list = outer.Next();
  if (!list) return false;
  der::Reader extensions(list->content);
  while (const std::optional<der::Element> extension = extensions.Next()) {
    der::Reader parts(extension->content);
    parts.Next();  // the identifier
    const std::optional<der::Element> critical = parts.Next();
    if (critical && critical->IsUniversal(der::kBoolean) && !der::IsBoolean(critical->content)) {
      return true;
    }
  }
  return false;
}

// The flaws of a certificate that OpenSSL has decoded which its decoder lets through, named by
// field: the certificate is walked by its RFC 5280 layout, which the decoder has just checked.
// A part that cannot be read here is left to der::CheckedElementSize, which refuses it.
std::optional<std::string> FieldFlaw(std::string_view der) {
  der::Reader top(der);
  const std::optional<der::Element> certificate = top.Next();
  if (!certificate) return std::nullopt;
  der::Reader parts(certificate->content);
  const std::optional<der::Element> body = parts.Next();
  parts.Next();  // the signature algorithm
  if (IsFlawedBitString(parts.Next())) return "x509: malformed signature";
  if (!body) return std::nullopt;

  der::Reader fields(body->content);
  std::optional<der::Element> field = fields.Next();
  if (field && field->Is(der::TagClass::kContextSpecific, 0)) field = fields.Next();  // the version
  fields.Next();  // after the serial number, the signature algorithm
  if (field = fields.Next(); field && HasPrimitiveNamePart(*field)) return "x509: malformed issuer";
  fields.Next();  // the validity: its times are checked as decoded
  if (field = fields.Next(); field && HasPrimitiveNamePart(*field)) return "x509: malformed subject";
  if (field = fields.Next(); field) {
    der::Reader key_info(field->content);
    key_info.Next();  // the algorithm
    if (IsFlawedBitString(key_info.Next())) return "x509: malformed public key";
  }
  while ((field = fields.Next()) && field->tag_class == der::TagClass::kContextSpecific) {
    if ((field->tag == 1 || field->tag == 2) && IsFlawedBitString(field)) {
      return "x509: malformed unique identifier";
    }
    if (field->tag == 3 && HasFlawedCriticalFlag(*field)) {
      return "x509: malformed extension critical flag";
    }
  }
  return std::nullopt;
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
  const ASN1_STRING* common_name = LastNameAttribute(body.subject, NID_commonName);
  if (common_name == nullptr) return std::string();
  std::optional<std::string> text = Utf8Text(common_name);
  if (!text) return Fail("x509: malformed common name");
  return std::move(*text);
}

// The end of the validity period; the start must be a well-formed time as well.
Result<Instant> NotAfter(const CertificateBody& body) {
  const std::optional<Instant> not_after = Rfc5280Time(body.validity->notAfter);
  if (!Rfc5280Time(body.validity->notBefore) || !not_after) return Fail("x509: malformed validity");
  return *not_after;
}

}  // namespace

Result<CertificateInfo> ParseCertificate(std::string_view der) {
  OpenSslErrorMark mark;
  const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* next = begin;
  const OpenSslPtr<Certificate, FreeCertificate> cert(reinterpret_cast<Certificate*>(
      ASN1_item_d2i(nullptr, &next, static_cast<long>(der.size()), ASN1_ITEM_rptr(Certificate))));
  if (!cert) return Fail("x509: malformed certificate");
  const CertificateBody& body = *cert->body;

  const size_t used = static_cast<size_t>(next - begin);
  const std::string_view decoded = der.substr(0, used);
  if (std::optional<std::string> flaw = FieldFlaw(decoded)) return Fail(std::move(*flaw));
  if (der::CheckedElementSize(decoded) != used) return Fail("x509: malformed certificate");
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

std::string FirstDnsName(std::string_view der) {
  OpenSslErrorMark mark;
  const auto* next = reinterpret_cast<const unsigned char*>(der.data());
  const OpenSslPtr<Certificate, FreeCertificate> cert(reinterpret_cast<Certificate*>(
      ASN1_item_d2i(nullptr, &next, static_cast<long>(der.size()), ASN1_ITEM_rptr(Certificate))));
  if (!cert) return {};
  const OpenSslPtr<GENERAL_NAMES, GENERAL_NAMES_free> names(
      static_cast<GENERAL_NAMES*>(X509V3_get_d2i(cert->body->extensions, NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type != GEN_DNS) continue;
    const ASN1_IA5STRING* dns = name->d.dNSName;
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)), static_cast<size_t>(ASN1_STRING_length(dns)));
  }
  return {};
}

}  // namespace platform
