/*
 * Makes test certificates with chosen names, times, serials and extensions, and sets up TLS
 * servers with them. MakeCert builds, signs and encodes one; its TestCert can then go back in as
 * the issuer of the next, or on to ServerContext and ValidityOf. CaOptions and LocalhostOptions
 * give ready settings for the two ends of such a chain. A failed step in building aborts the
 * process through Check, while ServerContext returns null.
 */
#include "testing/cert_factory.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/cert/openssl_ptr.h"

namespace testing_support {
namespace {

using platform::OpenSslPtr;
using X509Ptr = OpenSslPtr<X509, X509_free>;
using KeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using BioPtr = OpenSslPtr<BIO, BIO_free>;
using TimePtr = OpenSslPtr<ASN1_TIME, ASN1_TIME_free>;
using IntegerPtr = OpenSslPtr<ASN1_INTEGER, ASN1_INTEGER_free>;
using ExtensionPtr = OpenSslPtr<X509_EXTENSION, X509_EXTENSION_free>;

// Aborts instead of throwing, after printing OpenSSL's queued errors, so a failed certificate
// setup ends the whole test program.
[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "cert_factory: %s failed\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Die(what);
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

KeyPtr NewKey(KeyKind kind) {
  KeyPtr key(kind == KeyKind::kRsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation");
  return key;
}

// Takes YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ, the two forms Asn1Time writes; text that OpenSSL cannot
// parse aborts.
TimePtr Time(const std::string& text) {
  TimePtr t(ASN1_TIME_new());
  Check(t && ASN1_TIME_set_string(t.get(), text.c_str()) == 1, "ASN.1 time");
  return t;
}

X509Ptr ReadCert(const std::string& der) {
  // d2i_X509 moves this pointer past what it read, so it gets one of its own.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  Check(cert != nullptr, "reading the issuer certificate");
  return cert;
}

KeyPtr ReadKey(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  Check(key != nullptr, "reading the issuer key");
  return key;
}

}  // namespace

// Without an issuer the certificate signs itself. A given issuer needs both its `der`, for the
// name and key identifier, and its `key_pem`, for the signature.
TestCert MakeCert(const CertOptions& cert_options, const TestCert* issuer) {
  const KeyPtr key = NewKey(cert_options.key);
  X509Ptr cert(X509_new());
  Check(cert && X509_set_version(cert.get(), X509_VERSION_3), "X509_set_version");

  // The serial is the caller's choice: certificates of one issuer share a number unless their
  // options differ.
  IntegerPtr serial(ASN1_INTEGER_new());
  Check(serial && ASN1_INTEGER_set_int64(serial.get(), cert_options.serial) == 1 &&
            X509_set_serialNumber(cert.get(), serial.get()) == 1,
        "serial number");

  X509_NAME* subject = X509_get_subject_name(cert.get());
  const auto add_entry = [&](int nid, const std::string& value) {
    // With its length, so that a name may hold a NUL byte.
    Check(X509_NAME_add_entry_by_NID(subject, nid, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(value.data()),
                                     static_cast<int>(value.size()), -1, 0) == 1,
          "subject entry");
  };
  if (!cert_options.organization.empty()) add_entry(NID_organizationName, cert_options.organization);
  // Each name becomes an entry of its own, in list order; an empty list leaves the subject without
  // a CN.
  for (const std::string& cn : cert_options.common_names) add_entry(NID_commonName, cn);

  // The set1 calls copy the time, so the temporary may go at the end of the statement.
  Check(X509_set1_notBefore(cert.get(), Time(cert_options.not_before).get()) == 1, "notBefore");
  Check(X509_set1_notAfter(cert.get(), Time(cert_options.not_after).get()) == 1, "notAfter");
  Check(X509_set_pubkey(cert.get(), key.get()) == 1, "X509_set_pubkey");

  // Declared outside the branch because the signer pointers below borrow from them until the
  // signing.
  X509Ptr issuer_cert;
  KeyPtr issuer_key;
  if (issuer) {
    issuer_cert = ReadCert(issuer->der);
    issuer_key = ReadKey(issuer->key_pem);
  }
  X509* signer_cert = issuer ? issuer_cert.get() : cert.get();
  EVP_PKEY* signer_key = issuer ? issuer_key.get() : key.get();
  Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer_cert)) == 1, "issuer name");

  X509V3_CTX ctx;
  // For a self-signed certificate both roles are `cert` itself. An authorityKeyIdentifier is taken
  // from the signer's subjectKeyIdentifier, so in a self-signed one that extension must come
  // earlier in the list.
  X509V3_set_ctx(&ctx, signer_cert, cert.get(), nullptr, nullptr, 0);
  for (const auto& [name, value] : cert_options.extensions) {
    ExtensionPtr ext(X509V3_EXT_nconf(nullptr, &ctx, name.c_str(), value.c_str()));
    Check(ext != nullptr, "extension");
    Check(X509_add_ext(cert.get(), ext.get(), -1) == 1, "X509_add_ext");
  }
  Check(X509_sign(cert.get(), signer_key, EVP_sha256()) > 0, "X509_sign");

  TestCert out;
  // Left null so that i2d_X509 allocates the buffer itself; OPENSSL_free below returns it.
  unsigned char* der = nullptr;
  const int der_size = i2d_X509(cert.get(), &der);
  Check(der_size > 0, "i2d_X509");
  out.der.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(der_size));
  OPENSSL_free(der);

  BioPtr pem(BIO_new(BIO_s_mem()));
  Check(pem && PEM_write_bio_X509(pem.get(), cert.get()) == 1, "PEM_write_bio_X509");
  out.pem = BioText(pem.get());
  BioPtr key_pem(BIO_new(BIO_s_mem()));
  Check(key_pem && PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0,
                                            nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  out.key_pem = BioText(key_pem.get());
  return out;
}

CertOptions CaOptions(std::string common_name) {
  CertOptions cert_options;
  cert_options.common_names = {std::move(common_name)};
  cert_options.extensions = {{"basicConstraints", "critical,CA:TRUE"},
                             {"keyUsage", "critical,keyCertSign,cRLSign"},
                             {"subjectKeyIdentifier", "hash"}};
  return cert_options;
}

CertOptions LocalhostOptions(std::string common_name) {
  CertOptions cert_options;
  cert_options.serial = 2;
  cert_options.common_names = {std::move(common_name)};
  // "keyid:always" needs an issuer with a subjectKeyIdentifier, as CaOptions gives it; without one
  // MakeCert aborts.
  cert_options.extensions = {{"basicConstraints", "CA:FALSE"},
                             {"keyUsage", "critical,digitalSignature,keyEncipherment"},
                             {"extendedKeyUsage", "serverAuth"},
                             {"subjectAltName", "DNS:localhost,IP:127.0.0.1"},
                             {"subjectKeyIdentifier", "hash"},
                             {"authorityKeyIdentifier", "keyid:always"}};
  return cert_options;
}

std::string Asn1Time(const platform::Instant& t) {
  const platform::CivilTime c = platform::ToCivil(platform::Instant{t.unix_seconds, 0, 0});
  char buf[32];
  // Two-digit years mean 1950 to 2049, so other years need four digits: the last second of 2049
  // gives 491231235959Z and the next 20500101000000Z.
  if (c.year >= 1950 && c.year <= 2049) {
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02dZ", static_cast<int>(c.year % 100),
                  c.month, c.day, c.hour, c.minute, c.second);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld%02d%02d%02d%02d%02dZ",
                  static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
  }
  return buf;
}

platform::OpenSslPtr<SSL_CTX, SSL_CTX_free> ServerContext(const TestCert& cert, const std::vector<TestCert>& chain) {
  platform::OpenSslPtr<SSL_CTX, SSL_CTX_free> ctx(SSL_CTX_new(TLS_server_method()));
  const BioPtr cert_bio(BIO_new_mem_buf(cert.pem.data(), static_cast<int>(cert.pem.size())));
  const BioPtr key_bio(BIO_new_mem_buf(cert.key_pem.data(), static_cast<int>(cert.key_pem.size())));
  const X509Ptr x509(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  const KeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  // The certificate goes in first, so that loading the key also checks that the two match; a
  // mismatch returns null.
  if (!ctx || !x509 || !key || SSL_CTX_use_certificate(ctx.get(), x509.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1) {
    // Errors left in the thread's queue could mislead a later SSL_get_error.
    ERR_clear_error();
    return nullptr;
  }
  // The chain is sent in the given order after the server's own certificate, so the nearest issuer
  // belongs first. The add1 call takes a reference of its own, so `link` can go.
  for (const TestCert& issuer : chain) {
    const BioPtr bio(BIO_new_mem_buf(issuer.pem.data(), static_cast<int>(issuer.pem.size())));
    const X509Ptr link(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!link || SSL_CTX_add1_chain_cert(ctx.get(), link.get()) != 1) {
      ERR_clear_error();
      return nullptr;
    }
  }
  return ctx;
}

Validity ValidityOf(const TestCert& cert) {
  // Reads the encoded certificate, not the options, so the times are those a peer would see.
  const auto* p = reinterpret_cast<const unsigned char*>(cert.der.data());
  const X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(cert.der.size())));
  Check(x509 != nullptr, "decoding a test certificate");
  const auto instant = [](const ASN1_TIME* time) {
    std::tm tm{};
    Check(ASN1_TIME_to_tm(time, &tm) == 1, "reading a test certificate's time");
    // tm counts years from 1900 and months from 0: January 2030 arrives as 130 and 0 and becomes
    // 2030 and 1.
    return platform::FromCivil({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}, 0, 0);
  };
  return {instant(X509_get0_notBefore(x509.get())), instant(X509_get0_notAfter(x509.get()))};
}

}  // namespace testing_support
