// Real X.509 certificates and keys made with OpenSSL, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include "platform/base/instant.h"
#include "platform/cert/openssl_ptr.h"

namespace testing_support {

enum class KeyKind { kEc, kRsa };

struct CertOptions {
  // Subject common names, in order; none gives a subject with only the organization.
  std::vector<std::string> common_names = {"lapsewatch test"};
  std::string organization = "lapsewatch tests";
  // ASN.1 time texts: 13 characters make a UTCTime ("491231235959Z"), 15 a GeneralizedTime
  // ("99991231235959Z"). Asn1Time() turns an instant into one.
  std::string not_before = "20000101000000Z";
  std::string not_after = "20991231235959Z";
  int64_t serial = 1;  // may be negative
  KeyKind key = KeyKind::kEc;
  // Extensions in OpenSSL configuration syntax, added in this order; naming one twice makes a
  // certificate with a duplicate extension. Examples: {"basicConstraints", "critical,CA:TRUE"},
  // {"subjectAltName", "DNS:localhost,IP:127.0.0.1"}, {"1.3.6.1.4.1.55555.1", "DER:05:00"}.
  std::vector<std::pair<std::string, std::string>> extensions;
};

struct TestCert {
  std::string der;
  std::string pem;      // "-----BEGIN CERTIFICATE-----" block
  std::string key_pem;  // the private key, PKCS#8 "-----BEGIN PRIVATE KEY-----" block
};

// A certificate for `cert_options`, self-signed when `issuer` is null, else issued and signed by it.
// Aborts with OpenSSL's error on failure: a broken factory must not pass for a parser fault.
TestCert MakeCert(const CertOptions& cert_options, const TestCert* issuer = nullptr);

// A test certificate authority: basicConstraints CA:TRUE, keyCertSign.
CertOptions CaOptions(std::string common_name = "lapsewatch test CA");

// A server certificate for localhost and 127.0.0.1, to be issued by a CaOptions() certificate.
CertOptions LocalhostOptions(std::string common_name = "localhost");

// A TLS server context that presents `cert` with its key, followed by `chain` (the issuers it
// sends along); null when any of them does not load.
platform::OpenSslPtr<SSL_CTX, SSL_CTX_free> ServerContext(const TestCert& cert, const std::vector<TestCert>& chain = {});

// The validity period of a certificate, to the second, in UTC.
struct Validity {
  platform::Instant not_before;
  platform::Instant not_after;
};
Validity ValidityOf(const TestCert& cert);

// An instant as ASN.1 time text in UTC: UTCTime for the years 1950 to 2049, else GeneralizedTime.
std::string Asn1Time(const platform::Instant& t);

}  // namespace testing_support
