#include "platform/cert/crl.h"

#include <optional>

#include <openssl/objects.h>
#include <openssl/x509.h>

#include "platform/cert/asn1_time.h"
#include "platform/cert/der.h"
#include "platform/cert/openssl_error_mark.h"
#include "platform/cert/openssl_ptr.h"
#include "platform/cert/x509_name.h"

namespace platform {
namespace {

Result<std::string> IssuerName(const X509_NAME* issuer) {
  for (const int nid : {NID_commonName, NID_organizationName}) {
    if (const ASN1_STRING* value = LastNameAttribute(issuer, nid)) {
      std::optional<std::string> text = Utf8Text(value);
      if (!text) return Fail("crl: malformed issuer name");
      return std::move(*text);
    }
  }
  return OneLineName(issuer);
}

}  // namespace

Result<CrlInfo> ParseCrl(std::string_view der) {
  OpenSslErrorMark mark;
  const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* next = begin;
  const OpenSslPtr<X509_CRL, X509_CRL_free> crl(d2i_X509_CRL(nullptr, &next, static_cast<long>(der.size())));
  if (!crl) return Fail("crl: not a certificate revocation list");

  // OpenSSL's decoder takes BER forms as well (long lengths, constructed strings, any non-zero
  // BOOLEAN): the bytes it used must be DER throughout.
  const size_t used = static_cast<size_t>(next - begin);
  if (der::CheckedElementSize(der.substr(0, used)) != used) return Fail("crl: malformed CRL");
  if (!Rfc5280Time(X509_CRL_get0_lastUpdate(crl.get()))) return Fail("crl: malformed thisUpdate");
  Instant next_update;  // the zero instant: no next update named
  if (const ASN1_TIME* time = X509_CRL_get0_nextUpdate(crl.get())) {
    const std::optional<Instant> instant = Rfc5280Time(time);
    if (!instant) return Fail("crl: malformed nextUpdate");
    next_update = *instant;
  }
  Result<std::string> issuer = IssuerName(X509_CRL_get_issuer(crl.get()));
  if (!issuer) return std::unexpected(issuer.error());
  // The decoder stops after the first list; whatever follows it is an error.
  if (used != der.size()) return Fail("crl: trailing data");
  return CrlInfo{std::move(*issuer), next_update};
}

}  // namespace platform
