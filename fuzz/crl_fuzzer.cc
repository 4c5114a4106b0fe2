// Revocation list decoding as the crl check does it: the first "X509 CRL" PEM block, else the
// bytes as DER, then the strict parser. Beyond not crashing: errors carry the "crl: " prefix; the
// same bytes give the same result again; the strict parser accepts nothing that OpenSSL's decoder
// refuses or takes only in part; a list that parses parses the same from PEM, and fails with
// "crl: trailing data" after one more byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/x509.h>

#include "fuzz_support.h"
#include "platform/cert/crl.h"
#include "platform/cert/openssl_ptr.h"
#include "platform/cert/pem.h"

namespace {

bool Same(const platform::Result<platform::CrlInfo>& a, const platform::Result<platform::CrlInfo>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error().message == b.error().message;
  return a->issuer == b->issuer && a->next_update == b->next_update &&
         a->next_update.offset_seconds == b->next_update.offset_seconds;
}

std::string AsPem(std::string_view der) {
  std::string b64 = fuzz::EncodeBase64(der);
  std::string pem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n-----BEGIN X509 CRL-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
  return pem + "-----END X509 CRL-----\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> block = platform::FirstPemBlockLabelled(content, "X509 CRL");
  const std::string_view der = block ? std::string_view(*block) : content;
  const platform::Result<platform::CrlInfo> info = platform::ParseCrl(der);
  fuzz::Check(Same(info, platform::ParseCrl(der)), "the same bytes give the same result");

  if (!info) {
    fuzz::Check(info.error().message.starts_with("crl: "), "errors start with crl: ", info.error().message);
    return 0;
  }
  const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* next = begin;
  const platform::OpenSslPtr<X509_CRL, X509_CRL_free> openssl(d2i_X509_CRL(nullptr, &next, static_cast<long>(der.size())));
  fuzz::Check(openssl != nullptr && next == begin + der.size(),
              "the strict parser accepts nothing OpenSSL refuses: what it takes, OpenSSL takes whole");
  fuzz::Check(X509_CRL_get0_nextUpdate(openssl.get()) != nullptr || info->next_update.IsZero(),
              "a list without a next update has unknown expiry");

  const std::optional<std::string> pem_block = platform::FirstPemBlockLabelled(AsPem(der), "X509 CRL");
  fuzz::Check(pem_block && *pem_block == der, "the DER bytes come back from their PEM form");
  fuzz::Check(Same(info, platform::ParseCrl(*pem_block)), "the same from PEM");

  const platform::Result<platform::CrlInfo> trailing = platform::ParseCrl(std::string(der) + '\0');
  fuzz::Check(!trailing && trailing.error().message == "crl: trailing data", "one more byte is trailing data");
  return 0;
}
