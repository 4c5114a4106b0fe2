// Each real server the tests start presents the certificate chain it was given, through each of
// its listeners, to the reference client (openssl s_client): verified against the test CA, and
// also when the leaf has expired or is not yet valid, which the daemons must load all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "testing/cert_factory.h"
#include "testing/exim_server.h"
#include "testing/reference_client.h"
#include "testing/server_catalog.h"
#include "testing/real_server.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"

namespace testing_support {
namespace {

class TlsServersTest : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override {
    const std::string program = GetParam().program();
    if (program.empty() || !ServerInstalled(program)) {
      GTEST_SKIP() << GetParam().name << " is not installed (scripts/install-deps installs it)";
    }
  }

  // Starts the server, recording how long it took to listen.
  std::unique_ptr<RealServer> Start(const ServerTls& tls) {
    const auto begin = std::chrono::steady_clock::now();
    auto server = GetParam().start(tls);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    RecordProperty("start_ms", static_cast<int>(took.count()));
    EXPECT_TRUE(server) << server.error().message;
    return server ? std::move(*server) : nullptr;
  }

  // A file holding only `ca`, the one authority the client trusts.
  std::string CaFile(const std::string& pem) { return dir_.Write("ca.pem", pem); }

  TempDir dir_;
};

TEST_P(TlsServersTest, PresentsTheGivenChainOnEveryListener) {
  // The leaf's issuer is an intermediate that only the server can supply: the chain verifies
  // only when the daemon sends the whole chain it was given.
  const TestCert root = MakeCert(CaOptions("servers test root"));
  const TestCert intermediate = MakeCert(CaOptions("servers test intermediate"), &root);
  const TestCert leaf = MakeCert(LocalhostOptions(), &intermediate);
  auto server = Start(TlsOf(leaf, {intermediate}));
  ASSERT_TRUE(server);
  std::set<std::string> offered;
  for (const auto& [scheme, port] : server->listeners()) offered.insert(scheme);
  EXPECT_EQ(offered, GetParam().schemes);
  const std::string ca_file = CaFile(root.pem);
  for (const auto& [scheme, port] : server->listeners()) {
    auto handshake = ReferenceConnect(port, StartTlsName(scheme), ca_file, /*require_verified=*/true);
    ASSERT_TRUE(handshake) << scheme << ": " << handshake.error().message << server->Logs();
    EXPECT_EQ(handshake->verify_code, 0) << scheme << ":\n" << handshake->output;
    EXPECT_EQ(CertificateBody(handshake->leaf_pem), CertificateBody(leaf.pem)) << scheme;
  }
}

TEST_P(TlsServersTest, ServesLeavesOutsideTheirValidity) {
  // Each daemon loads and presents a leaf that has expired or is not yet valid; the client sees
  // it with the verifier's finding about its dates.
  struct Case {
    const char* what;
    LeafOptions leaf;
    int verify_code;  // X509_V_ERR_...
  };
  const Case cases[] = {
      {"expired", {.not_before = -30 * 86400, .not_after = -3 * 86400}, 10},
      {"not yet valid", {.not_before = 2 * 86400, .not_after = 90 * 86400}, 9},
  };
  const TestCa ca;
  const std::string ca_file = CaFile(ca.cert_pem());
  for (const Case& c : cases) {
    const TestCert leaf = ca.Issue(c.leaf);
    auto server = Start(TlsOf(leaf));
    ASSERT_TRUE(server) << c.what;
    // The first listener in name order: a STARTTLS one wherever the server has one.
    const auto& [scheme, port] = *server->listeners().begin();
    auto handshake = ReferenceConnect(port, StartTlsName(scheme), ca_file, /*require_verified=*/false);
    ASSERT_TRUE(handshake) << c.what << ": " << handshake.error().message << server->Logs();
    EXPECT_EQ(handshake->verify_code, c.verify_code) << c.what << ":\n" << handshake->output;
    EXPECT_EQ(CertificateBody(handshake->leaf_pem), CertificateBody(leaf.pem)) << c.what;
  }
}

TEST(EximServerTest, CanLeaveStartTlsOutOfItsEhloAnswer) {
  if (!ServerInstalled(kEximProgram)) GTEST_SKIP() << "Exim is not installed (scripts/install-deps installs it)";
  const TestCa ca;
  auto server = StartExim(TlsOf(ca.Issue({})), {.offer_starttls = false});
  ASSERT_TRUE(server) << server.error().message;
  TempDir dir;
  const std::string ca_file = dir.Write("ca.pem", ca.cert_pem());
  auto plain = ReferenceConnect((*server)->port("smtp"), "smtp", ca_file, /*require_verified=*/true);
  ASSERT_FALSE(plain) << plain->output;
  EXPECT_NE(plain.error().message.find("Didn't find STARTTLS"), std::string::npos) << plain.error().message;
  auto tls = ReferenceConnect((*server)->port("smtps"), "", ca_file, /*require_verified=*/true);
  ASSERT_TRUE(tls) << tls.error().message;
  EXPECT_EQ(tls->verify_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsServersTest, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testing_support
