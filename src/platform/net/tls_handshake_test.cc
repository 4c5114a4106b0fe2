#include "platform/net/tls_handshake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/base/rfc3339.h"
#include "platform/cert/x509.h"
#include "platform/net/dial.h"
#include "platform/net/trust_store.h"
#include "testing/current_time.h"
#include "testing/http_test_server.h"
#include "testing/tcp_listener.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/time_allowance.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_support::LeafOptions;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::TestCa;
using testing_support::TestCert;
using testing_support::HttpTestServer;

constexpr std::string_view kVerifyFailed = "tls: failed to verify certificate: ";

class TlsHandshakeTest : public ::testing::Test {
 protected:
  TlsHandshakeTest() : ca_file_(dir_.Write("ca.pem", ca_.cert_pem())) {}

  static std::unique_ptr<HttpTestServer> Serve(TestCert cert, std::vector<TestCert> chain = {}) {
    return std::make_unique<HttpTestServer>(HttpTestServer::Options{std::move(cert), false, std::move(chain)},
                                        [](const ReceivedRequest&) { return Reply(); });
  }

  // A handshake with the server on `port` of 127.0.0.1, verified for `name` against `trust_file`
  // (the test CA when empty).
  Result<std::vector<ChainCertificate>> Handshake(int port, std::string_view name, bool accept_expired = false,
                                                  std::chrono::milliseconds within = 5s, std::string trust_file = "") {
    const Context deadline = Context::Background().WithTimeout(within);
    auto fd = Dial(deadline, "127.0.0.1", static_cast<uint16_t>(port));
    if (!fd) return std::unexpected(fd.error());
    TrustStoreSources sources;
    sources.files = {trust_file.empty() ? ca_file_ : trust_file};
    return TlsHandshake(fd->get(), deadline, {name, SharedTrustStore(sources), accept_expired});
  }

  // The error of a handshake, its time masked (MaskCurrentTime), or "(no error)".
  std::string ErrorOf(int port, std::string_view name, bool accept_expired = false) {
    const Instant from = Now();
    auto chain = Handshake(port, name, accept_expired);
    return chain ? "(no error)" : testing_support::MaskCurrentTime(chain.error().message, from, Now());
  }

  TestCa ca_;
  testing_support::TempDir dir_;
  std::string ca_file_;
};

std::string NameOf(const ChainCertificate& cert) { return ParseCertificate(cert.der).value().common_name; }

TEST_F(TlsHandshakeTest, GivesTheVerifiedChainAndSendsTheServerName) {
  const TestCa issuing(ca_, "issuing CA", 30 * 86400);
  LeafOptions leaf;
  leaf.common_name = "mail.example.test";
  leaf.dns_names = {"mail.example.test"};
  auto server = Serve(issuing.Issue(leaf), {issuing.cert()});
  auto chain = Handshake(server->port(), "mail.example.test");
  ASSERT_TRUE(chain.has_value()) << chain.error().message;
  ASSERT_EQ(chain->size(), 3u);
  EXPECT_EQ(NameOf((*chain)[0]), "mail.example.test");
  EXPECT_EQ(NameOf((*chain)[1]), "issuing CA");
  EXPECT_EQ(NameOf((*chain)[2]), "lapsewatch test CA");
  EXPECT_TRUE((*chain)[0].sent && (*chain)[1].sent);
  EXPECT_FALSE((*chain)[2].sent);  // from the trust store

  // An address is verified as an address, and no server name is sent for it.
  auto by_address = Serve(ca_.Issue({}));
  EXPECT_EQ(ErrorOf(by_address->port(), "127.0.0.1"), "(no error)");
  EXPECT_TRUE(testing_support::Eventually([&] { return server->server_names().size() == 1; }));
  EXPECT_EQ(server->server_names(), std::vector<std::string>{"mail.example.test"});
  EXPECT_TRUE(testing_support::Eventually([&] { return by_address->server_names().size() == 1; }));
  EXPECT_EQ(by_address->server_names(), std::vector<std::string>{""});
}

TEST_F(TlsHandshakeTest, VerificationFailuresGiveTheVerifiersReason) {
  TestCa stranger("stranger CA");
  LeafOptions expired;
  expired.not_before = -30 * 86400;
  expired.not_after = -86400;
  LeafOptions early;
  early.not_before = 86400;
  LeafOptions elsewhere;
  elsewhere.dns_names = {"other.example.test"};
  elsewhere.ip_addresses = {};
  const TestCert old = ca_.Issue(expired);
  const TestCert future = ca_.Issue(early);
  const struct {
    TestCert cert;
    std::string name;
    bool accept_expired;
    std::string error;
  } cases[] = {
      {stranger.Issue({}), "localhost", true, "x509: certificate signed by unknown authority"},
      {ca_.Issue(elsewhere), "127.0.0.1", true, "x509: certificate is not valid for 127.0.0.1"},
      {ca_.Issue(elsewhere), "localhost", true, "x509: certificate is not valid for localhost"},
      {future, "localhost", true,
       "x509: certificate has expired or is not yet valid: current time <now> is before " +
           FormatRfc3339Utc(testing_support::ValidityOf(future).not_before)},
      {old, "localhost", false,
       "x509: certificate has expired or is not yet valid: current time <now> is after " +
           FormatRfc3339Utc(testing_support::ValidityOf(old).not_after)},
      // Expired, and for another name: the name fails it.
      {ca_.Issue([&] { LeafOptions o = expired; o.dns_names = {"other.example.test"}; return o; }()), "localhost",
       true, "x509: certificate is not valid for localhost"},
  };
  for (const auto& c : cases) {
    auto server = Serve(c.cert);
    EXPECT_EQ(ErrorOf(server->port(), c.name, c.accept_expired), std::string(kVerifyFailed) + c.error) << c.name;
  }
}

TEST_F(TlsHandshakeTest, ExpiredCertificatesPassOnlyWhenAskedAndNeverAsTheAnchor) {
  LeafOptions expired;
  expired.not_before = -30 * 86400;
  expired.not_after = -86400;
  auto old_leaf = Serve(ca_.Issue(expired));
  auto chain = Handshake(old_leaf->port(), "localhost", true);
  ASSERT_TRUE(chain.has_value()) << chain.error().message;
  EXPECT_EQ(chain->size(), 2u);

  const TestCa lapsed(ca_, "lapsed CA", -3600);
  auto old_issuer = Serve(lapsed.Issue({}), {lapsed.cert()});
  chain = Handshake(old_issuer->port(), "localhost", true);
  ASSERT_TRUE(chain.has_value()) << chain.error().message;
  EXPECT_EQ(chain->size(), 3u);

  // A trust anchor that has expired fails: it is the trust store's, not the server's.
  testing_support::CertOptions root = testing_support::CaOptions("expired root");
  Instant past = Now();
  past.unix_seconds -= 86400;
  root.not_after = testing_support::Asn1Time(past);
  const TestCert expired_root = testing_support::MakeCert(root);
  const std::string root_file = dir_.Write("expired-root.pem", expired_root.pem);
  auto under_old_root = Serve(testing_support::MakeCert(testing_support::LocalhostOptions(), &expired_root));
  const Instant from = Now();
  chain = Handshake(under_old_root->port(), "localhost", true, 5s, root_file);
  ASSERT_FALSE(chain.has_value());
  EXPECT_EQ(testing_support::MaskCurrentTime(chain.error().message, from, Now()),
            std::string(kVerifyFailed) + "x509: certificate has expired or is not yet valid: current time <now> is after " +
                FormatRfc3339Utc(testing_support::ValidityOf(expired_root).not_after));

  // A server certificate that the trust store holds itself is still the server's certificate.
  const TestCert self_signed = ca_.Issue(expired);
  const std::string pinned = dir_.Write("pinned.pem", self_signed.pem);
  auto pinned_server = Serve(self_signed);
  chain = Handshake(pinned_server->port(), "localhost", true, 5s, pinned);
  ASSERT_TRUE(chain.has_value()) << chain.error().message;
  EXPECT_EQ(chain->size(), 1u);
  EXPECT_TRUE(chain->front().sent);
}

// Peers that are no TLS server, or a hostile one: each ends in an error within the deadline.
TEST_F(TlsHandshakeTest, PeersThatDoNotFinishAHandshake) {
  using Handler = std::function<void(int, testing_support::TcpListener&)>;
  const auto write = [](int fd, std::string_view text) { testing_support::WriteAll(fd, text.data(), text.size()); };
  const struct {
    const char* what;
    Handler serve;
    std::string error;
  } cases[] = {
      {"closes at once", [](int, testing_support::TcpListener&) {},
       "tls: the server closed the connection during the handshake"},
      {"silent", [](int, testing_support::TcpListener& l) { l.SleepFor(10s); }, std::string(kDeadlineExceeded)},
      {"plain text greeting",
       [&](int fd, testing_support::TcpListener& l) {
         write(fd, "220 mail.example.test ESMTP ready\r\n");
         l.SleepFor(10s);
       },
       "tls: handshake failed: not a TLS answer (wrong version number)"},
      {"a server hello of 16 MiB, sent without end",
       [&](int fd, testing_support::TcpListener& l) {
         const std::string record = std::string("\x16\x03\x03\x40\x00", 5) + std::string(16 * 1024, '\0');
         write(fd, std::string("\x16\x03\x03\x00\x04\x02\xff\xff\xff", 9));
         while (!l.stopping() && testing_support::WriteAll(fd, record.data(), record.size())) {
         }
       },
       "tls: handshake failed: excessive message size"},
      {"one byte at a time",
       [&](int fd, testing_support::TcpListener& l) {
         // A well-formed record header first, so that no byte count within the deadline reads as a wrong version.
         const std::string record = std::string("\x16\x03\x03\x40\x00", 5) + std::string(64, '\0');
         for (std::size_t i = 0; i < record.size() && l.SleepFor(100ms); ++i) {
           if (!testing_support::WriteAll(fd, &record[i], 1)) break;
         }
       },
       std::string(kDeadlineExceeded)},
  };
  for (const auto& c : cases) {
    testing_support::TcpListener peer;
    peer.Start([&](int fd, int) { c.serve(fd, peer); });
    const auto start = std::chrono::steady_clock::now();
    auto chain = Handshake(peer.port(), "localhost", true, 500ms);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(chain.has_value()) << c.what;
    EXPECT_EQ(chain.error().message, c.error) << c.what;
    EXPECT_LT(elapsed, 500ms + testing_support::Allowance(300ms)) << c.what;
    peer.Stop();
  }
}

TEST_F(TlsHandshakeTest, HandshakesFromManyThreadsAtOnce) {
  auto server = Serve(ca_.Issue({}));
  std::vector<std::thread> threads;
  std::atomic<int> verified{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto chain = Handshake(server->port(), i % 2 == 0 ? "localhost" : "127.0.0.1");
        if (chain && chain->size() == 2) ++verified;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(verified, 40);
}

}  // namespace
}  // namespace platform
