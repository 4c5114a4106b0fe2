#include "platform/trust_store.h"

#include <gtest/gtest.h>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"

namespace platform {
namespace {

int CountCertificates(const std::string& pem) {
  int n = 0;
  for (size_t at = 0; (at = pem.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(HttpTrustStore, FirstReadableFileAndEveryFileOfTheDirectories) {
  testing_support::TestCa a("A"), b("B"), c("C"), d("D");
  testing_support::TempDir dir;
  std::string file_a = dir.Write("a.pem", "bundle\n" + a.cert_pem());
  std::string file_b = dir.Write("b.pem", b.cert_pem());
  dir.Write("certs/any-name.txt", c.cert_pem() + a.cert_pem());  // a again: kept once
  dir.Write("certs/README", "not a certificate");
  dir.Write("more/d", d.cert_pem());

  TrustStoreSources sources{{dir.path() + "/missing.pem", file_a, file_b},
                            {dir.path() + "/certs", dir.path() + "/absent", dir.path() + "/more"}};
  std::string pem = LoadTrustStorePem(sources);
  EXPECT_EQ(CountCertificates(pem), 3);  // a, c, d; b is in a later file of the list
  for (const auto* ca : {&a, &c, &d}) {
    EXPECT_NE(pem.find(ca->cert_pem().substr(28, 40)), std::string::npos);
  }
  EXPECT_EQ(pem.find(b.cert_pem().substr(28, 40)), std::string::npos);
  EXPECT_EQ(LoadTrustStorePem({{dir.path() + "/missing.pem"}, {}}), "");
}

TEST(HttpTrustStore, EnvironmentReplacesTheSystemPlaces) {
  {
    testing_support::ScopedEnv file("SSL_CERT_FILE", std::nullopt);
    testing_support::ScopedEnv dirs("SSL_CERT_DIR", std::nullopt);
    TrustStoreSources sources = TrustStoreSources::FromProcess();
    ASSERT_EQ(sources.files.size(), 6u);
    EXPECT_EQ(sources.files[0], "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(sources.files[5], "/etc/ssl/cert.pem");
    EXPECT_EQ(sources.directories, (std::vector<std::string>{"/etc/ssl/certs", "/etc/pki/tls/certs"}));
  }
  testing_support::ScopedEnv file("SSL_CERT_FILE", "/x/ca.pem");
  testing_support::ScopedEnv dirs("SSL_CERT_DIR", "/d1:/d2");
  TrustStoreSources sources = TrustStoreSources::FromProcess();
  EXPECT_EQ(sources.files, std::vector<std::string>{"/x/ca.pem"});
  EXPECT_EQ(sources.directories, (std::vector<std::string>{"/d1", "/d2"}));
}

}  // namespace
}  // namespace platform
