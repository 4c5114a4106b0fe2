// Certificate decoding as the certificate check does it: the first PEM block, else the bytes
// as DER, then the strict parser. Beyond not crashing: parser errors carry the "x509: " prefix;
// the strict parser accepts nothing that OpenSSL's decoder refuses (the converse does not hold:
// OpenSSL takes forms that are not DER); a certificate that parses parses the same from PEM, and
// fails with "x509: trailing data" after one more byte; base64 decoding inverts encoding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/x509.h>

#include "fuzz_support.h"
#include "platform/cert/openssl_ptr.h"
#include "platform/cert/pem.h"
#include "platform/cert/x509.h"

namespace {

bool SameInfo(const platform::CertificateInfo& a, const platform::CertificateInfo& b) {
  return a.common_name == b.common_name && a.not_after == b.not_after;
}

std::string AsPem(std::string_view der) {
  std::string b64 = fuzz::EncodeBase64(der);
  std::string pem = "Subject: text before the block\n-----BEGIN CERTIFICATE-----\r\n";
  for (size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\r\n";
  return pem + "-----END CERTIFICATE-----\r\n";
}

void CheckBase64(std::string_view data) {
  const std::optional<std::string> round = platform::DecodeBase64(fuzz::EncodeBase64(data));
  fuzz::Check(round && *round == data, "base64 decoding inverts encoding");
  // Whatever decodes, decodes again the same after encoding (unused low bits may differ).
  if (const std::optional<std::string> decoded = platform::DecodeBase64(data)) {
    const std::string encoded = fuzz::EncodeBase64(*decoded);
    const std::optional<std::string> again = platform::DecodeBase64(encoded);
    fuzz::Check(again && *again == *decoded, "decoded base64 survives encoding");
    // The text was a canonical encoding but for blanks and the unused low bits of its last
    // character: same length, padding in the same places.
    std::string stripped;
    for (const char c : data) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') stripped += c;
    }
    fuzz::Check(stripped.size() == encoded.size(), "decoded size matches the text's length", stripped);
    for (size_t i = 0; i < stripped.size(); ++i) {
      fuzz::Check((stripped[i] == '=') == (encoded[i] == '='), "padding only at the end", stripped);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  CheckBase64(content);

  const std::optional<std::string> block = platform::FirstPemBlock(content);
  if (block) {
    const std::optional<std::string> again = platform::FirstPemBlock(AsPem(*block));
    fuzz::Check(again && *again == *block, "a block written as PEM is found and decoded again");
  }
  const std::string_view der = block ? std::string_view(*block) : content;
  const platform::Result<platform::CertificateInfo> info = platform::ParseCertificate(der);

  const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* next = begin;
  const platform::OpenSslPtr<X509, X509_free> openssl(d2i_X509(nullptr, &next, static_cast<long>(der.size())));

  if (!info) {
    fuzz::Check(info.error().message.starts_with("x509: "), "parser errors start with x509: ",
                info.error().message);
    return 0;
  }
  fuzz::Check(openssl != nullptr && next == begin + der.size(),
              "the strict parser accepts nothing OpenSSL refuses: what it takes, OpenSSL takes whole");

  const std::optional<std::string> pem_block = platform::FirstPemBlock(AsPem(der));
  fuzz::Check(pem_block && *pem_block == der, "the DER bytes come back from their PEM form");
  const platform::Result<platform::CertificateInfo> from_pem = platform::ParseCertificate(*pem_block);
  fuzz::Check(from_pem && SameInfo(*info, *from_pem), "the same from PEM");

  const platform::Result<platform::CertificateInfo> trailing = platform::ParseCertificate(std::string(der) + '\0');
  fuzz::Check(!trailing && trailing.error().message == "x509: trailing data",
              "one more byte is trailing data");
  return 0;
}
