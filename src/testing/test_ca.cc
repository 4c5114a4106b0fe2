/*
 * Makes a certificate authority and server certificates with OpenSSL and returns them as PEM text.
 * TestCa builds a self-signed certificate once and keeps just the PEM of it and its key; Issue
 * reads these back on each call, makes a new key and signs a leaf with the authority's. Both work
 * in the same order: NewCert, issuer name, extensions, signature. Check throws when a checked step
 * fails.
 */
#include "testing/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace testing_support {
namespace {

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertPtr = std::unique_ptr<X509, Free>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The bytes belong to the BIO, so they are copied out before its owner frees it.
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len));
}

std::string KeyPem(EVP_PKEY* key) {
  std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted.
  Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "key pem");
  return BioText(bio.get());
}

std::string CertPem(X509* cert) {
  std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_X509(bio.get(), cert), "cert pem");
  return BioText(bio.get());
}

KeyPtr ReadKey(const std::string& pem) {
  // The BIO reads `pem` in place without copying it. A failed parse gives a null pointer, which
  // Issue checks.
  std::unique_ptr<BIO, Free> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

CertPtr ReadCert(const std::string& pem) {
  std::unique_ptr<BIO, Free> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  // "hash" reads the public key of `cert` and "keyid" the key identifier of `issuer`, so both must
  // be set before the call. X509_add_ext stores a copy, so `ext` can be freed here.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  Check(ext != nullptr && X509_add_ext(cert, ext.get(), -1), "extension");
}

CertPtr NewCert(EVP_PKEY* key, const std::string* cn, int64_t not_before,
                int64_t not_after) {
  CertPtr cert(X509_new());
  // Versions count from 0, so 2 means X.509 v3, which extensions need.
  Check(cert && X509_set_version(cert.get(), 2), "version");
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit: a first byte of 0xff becomes 0x7f, so the serial fits 16 bytes as a
  // positive number.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Offsets in seconds from now: -3600 is an hour ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(not_before));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(not_after));
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("lapsewatch tests"), -1, -1, 0);
  if (cn) {
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn->c_str()), -1, -1, 0);
  }
  Check(X509_set_pubkey(cert.get(), key), "pubkey");
  return cert;
}

}  // namespace

TestCa::TestCa(const std::string& common_name) {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "ca key");
  CertPtr cert = NewCert(key.get(), &common_name, -86400, 3650LL * 86400);
  // Copied after NewCert has filled the subject, so that issuer and subject match.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Issue depends on this one: the "keyid" of a leaf is taken from it.
  AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "ca sign");
  ca_ = {CertPem(cert.get()), KeyPem(key.get())};
}

IssuedCertificate TestCa::Issue(const LeafOptions& options) const {
  KeyPtr ca_key = ReadKey(ca_.key_pem);
  CertPtr ca_cert = ReadCert(ca_.cert_pem);
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(ca_key && ca_cert && key, "leaf key");
  CertPtr cert = NewCert(key.get(), options.has_common_name ? &options.common_name : nullptr, options.not_before, options.not_after);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
  std::string san;
  for (const auto& dns : options.dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : options.ip_addresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
  if (!san.empty()) AddExtension(cert.get(), ca_cert.get(), NID_subject_alt_name, san);
  AddExtension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid");
  // Signed last, since the signature covers the fields set above.
  Check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "leaf sign");
  return {CertPem(cert.get()), KeyPem(key.get())};
}

}  // namespace testing_support
