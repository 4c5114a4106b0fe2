#include "testing/cert_factory.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/cert/openssl_ptr.h"

namespace testing_support {
namespace {

using platform::OpenSslPtr;

OpenSslPtr<X509, X509_free> Read(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return OpenSslPtr<X509, X509_free>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The later TLS tests rely on this: OpenSSL's verifier accepts the leaf for localhost and
// 127.0.0.1 when the test CA is the only trust anchor.
TEST(CertFactoryTest, LocalhostLeafVerifiesAgainstTheTestCa) {
  for (const KeyKind key : {KeyKind::kEc, KeyKind::kRsa}) {
    CertOptions ca_options = CaOptions();
    ca_options.key = key;
    const TestCert ca = MakeCert(ca_options);
    const TestCert leaf = MakeCert(LocalhostOptions(), &ca);
    const auto ca_cert = Read(ca.der);
    const auto leaf_cert = Read(leaf.der);
    ASSERT_TRUE(ca_cert && leaf_cert);

    for (const bool by_ip : {false, true}) {
      OpenSslPtr<X509_STORE, X509_STORE_free> store(X509_STORE_new());
      ASSERT_EQ(X509_STORE_add_cert(store.get(), ca_cert.get()), 1);
      OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free> ctx(X509_STORE_CTX_new());
      ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), leaf_cert.get(), nullptr), 1);
      X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
      if (by_ip) {
        ASSERT_EQ(X509_VERIFY_PARAM_set1_ip_asc(param, "127.0.0.1"), 1);
      } else {
        ASSERT_EQ(X509_VERIFY_PARAM_set1_host(param, "localhost", 0), 1);
      }
      EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
          << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    }
  }
}

}  // namespace
}  // namespace testing_support
