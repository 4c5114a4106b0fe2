// Writes self-signed certificates for the benchmark, far faster than one openssl command each:
//   make_certs DIR ec|rsa COUNT
// gives DIR/c0.pem, DIR/c1.der, DIR/c2.pem, ... (even numbers PEM, odd numbers DER), each with
// its own subject common name and expiry, all signed by one key of the given type.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "make_certs: %s\n", what);
  std::exit(1);
}

EVP_PKEY* MakeKey(const std::string& type) {
  EVP_PKEY* key = type == "rsa" ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  if (!key) Die("key generation failed");
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Die("usage: make_certs DIR ec|rsa COUNT");
  const std::string dir = argv[1];
  const std::string type = argv[2];
  const long count = std::strtol(argv[3], nullptr, 10);
  EVP_PKEY* key = MakeKey(type);
  for (long i = 0; i < count; ++i) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), i + 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * (1 + i % 800));
    X509_NAME* name = X509_get_subject_name(cert);
    const std::string cn = "host" + std::to_string(i) + ".bench.example";
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    if (X509_sign(cert, key, EVP_sha256()) <= 0) Die("signing failed");
    const bool pem = i % 2 == 0;
    const std::string path = dir + "/c" + std::to_string(i) + (pem ? ".pem" : ".der");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Die("cannot write a certificate");
    if ((pem ? PEM_write_X509(f, cert) : i2d_X509_fp(f, cert)) != 1) Die("cannot encode a certificate");
    std::fclose(f);
    X509_free(cert);
  }
  EVP_PKEY_free(key);
  return 0;
}
