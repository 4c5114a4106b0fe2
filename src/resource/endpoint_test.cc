#include "resource/endpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/rfc3339.h"
#include "platform/cert/x509.h"
#include "testing/current_time.h"
#include "testing/http_test_server.h"
#include "testing/scoped_env.h"
#include "testing/tcp_listener.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/time_allowance.h"

namespace resource {
namespace {

using namespace std::chrono_literals;
using testing_support::LeafOptions;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::TestCa;
using testing_support::TestCert;
using testing_support::HttpTestServer;

constexpr std::string_view kVerifyFailed = "tls: failed to verify certificate: ";

// The process's trust store is the test CA alone (SSL_CERT_FILE, and an empty SSL_CERT_DIR).
class CheckEndpointTest : public ::testing::Test {
 protected:
  CheckEndpointTest()
      : trust_file_("SSL_CERT_FILE", dir_.Write("ca.pem", ca_.cert_pem())),
        trust_dir_("SSL_CERT_DIR", dir_.path() + "/none") {}

  static std::unique_ptr<HttpTestServer> Serve(TestCert cert, std::vector<TestCert> chain = {}) {
    return std::make_unique<HttpTestServer>(HttpTestServer::Options{std::move(cert), false, std::move(chain)},
                                        [](const ReceivedRequest&) { return Reply(); });
  }
  static std::string At(const HttpTestServer& server, std::string_view scheme = "tls", std::string_view host = "127.0.0.1") {
    return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(server.port());
  }
  static platform::Instant NotAfter(const TestCert& cert) { return platform::ParseCertificate(cert.der)->not_after; }

  static CheckResult Check(const std::string& location) {
    return CheckEndpoint(platform::Context::Background(), location);
  }
  // The error of a line, its time masked (MaskCurrentTime), or "(no error)".
  static std::string ErrorOf(const std::string& location) {
    const platform::Instant from = platform::Now();
    const CheckResult r = Check(location);
    EXPECT_TRUE(r.name.empty() && r.expires.IsZero()) << location;
    return r.error ? testing_support::MaskCurrentTime(r.error->message, from, platform::Now()) : "(no error)";
  }

  TestCa ca_;
  testing_support::TempDir dir_;
  testing_support::ScopedEnv trust_file_;
  testing_support::ScopedEnv trust_dir_;
};

LeafOptions Leaf(std::string common_name, std::vector<std::string> dns_names = {"localhost"}) {
  LeafOptions leaf;
  leaf.common_name = std::move(common_name);
  leaf.dns_names = std::move(dns_names);
  return leaf;
}

TEST_F(CheckEndpointTest, ReportsTheServersCertificateOnEverySchemeOfTlsFromTheFirstByte) {
  const TestCert cert = ca_.Issue(Leaf("mail.example.test"));
  auto server = Serve(cert);
  for (const char* scheme : {"tls", "https", "smtps", "imaps", "pop3s", "ldaps", "ftps"}) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
      const CheckResult r = Check(At(*server, scheme, host));
      EXPECT_FALSE(r.error.has_value()) << scheme << " " << host << ": " << r.error->message;
      EXPECT_EQ(r.name, "mail.example.test");
      EXPECT_EQ(r.expires, NotAfter(cert));
    }
  }
  // Nothing is sent after the handshake.
  EXPECT_TRUE(server->requests().empty());

  // Without a common name, the first DNS name.
  LeafOptions anonymous = Leaf("", {"imap.example.test", "localhost"});
  anonymous.has_common_name = false;
  auto unnamed = Serve(ca_.Issue(anonymous));
  EXPECT_EQ(Check(At(*unnamed, "imaps", "localhost")).name, "imap.example.test");
}

// One backend of a name, reached by its address: the name is sent and verified.
TEST_F(CheckEndpointTest, TheServerNameOfSniIsSentAndVerified) {
  LeafOptions www = Leaf("www.example.test", {"www.example.test"});
  www.ip_addresses = {};
  auto backend = Serve(ca_.Issue(www));
  const CheckResult r = Check(At(*backend, "https") + "?sni=www.example.test");
  EXPECT_FALSE(r.error.has_value()) << r.error->message;
  EXPECT_EQ(r.name, "www.example.test");
  EXPECT_EQ(ErrorOf(At(*backend, "https")), std::string(kVerifyFailed) + "x509: certificate is not valid for 127.0.0.1");
  EXPECT_EQ(ErrorOf(At(*backend, "https", "localhost")),
            std::string(kVerifyFailed) + "x509: certificate is not valid for localhost");
  ASSERT_TRUE(testing_support::Eventually([&] { return backend->server_names().size() == 3; }));
  EXPECT_EQ(backend->server_names(), (std::vector<std::string>{"www.example.test", "", "localhost"}));
}

TEST_F(CheckEndpointTest, ExpiredCertificatesAreReportedWithTheirDates) {
  LeafOptions expired = Leaf("old.example.test");
  expired.not_before = -30 * 86400;
  expired.not_after = -3 * 86400;
  const TestCert old = ca_.Issue(expired);
  auto old_leaf = Serve(old);
  CheckResult r = Check(At(*old_leaf));
  EXPECT_FALSE(r.error.has_value()) << r.error->message;
  EXPECT_EQ(r.name, "old.example.test");
  EXPECT_EQ(r.expires, NotAfter(old));
  EXPECT_LT(r.expires, platform::Now());

  // An issuer the server sends that expires before its certificate is the date the endpoint
  // breaks on; one that expires after it changes nothing.
  const TestCa soon(ca_, "Example Issuing CA 2", 20 * 86400);
  const TestCert leaf = soon.Issue(Leaf("mail.example.test"));
  auto via_soon = Serve(leaf, {soon.cert()});
  r = Check(At(*via_soon, "smtps", "localhost"));
  EXPECT_FALSE(r.error.has_value()) << r.error->message;
  EXPECT_EQ(r.name, "mail.example.test via Example Issuing CA 2");
  EXPECT_EQ(r.expires, NotAfter(soon.cert()));

  const TestCa later(ca_, "Example Issuing CA 3", 400 * 86400);
  const TestCert leaf3 = later.Issue(Leaf("mail.example.test"));
  auto via_later = Serve(leaf3, {later.cert()});
  r = Check(At(*via_later));
  EXPECT_EQ(r.name, "mail.example.test");
  EXPECT_EQ(r.expires, NotAfter(leaf3));

  const TestCa lapsed(ca_, "Lapsed Issuing CA", -3600);
  auto via_lapsed = Serve(lapsed.Issue(Leaf("mail.example.test")), {lapsed.cert()});
  r = Check(At(*via_lapsed));
  EXPECT_FALSE(r.error.has_value()) << r.error->message;
  EXPECT_EQ(r.name, "mail.example.test via Lapsed Issuing CA");
  EXPECT_EQ(r.expires, NotAfter(lapsed.cert()));
}

TEST_F(CheckEndpointTest, FailuresSayWhatFailed) {
  LeafOptions early = Leaf("early.example.test");
  early.not_before = 86400;
  const TestCert future = ca_.Issue(early);
  auto not_yet = Serve(future);
  TestCa stranger("stranger CA");
  auto unknown = Serve(stranger.Issue({}));
  auto elsewhere = Serve(ca_.Issue(Leaf("other.example.test", {"other.example.test"})));
  int closed_port;
  {
    testing_support::TcpListener gone([](int, int) {});
    closed_port = gone.port();
  }
  const std::pair<std::string, std::string> cases[] = {
      {At(*not_yet), std::string(kVerifyFailed) +
                         "x509: certificate has expired or is not yet valid: current time <now> is before " +
                         platform::FormatRfc3339Utc(testing_support::ValidityOf(future).not_before)},
      {At(*unknown), std::string(kVerifyFailed) + "x509: certificate signed by unknown authority"},
      {At(*elsewhere, "tls", "localhost"), std::string(kVerifyFailed) + "x509: certificate is not valid for localhost"},
      {"tls://127.0.0.1:" + std::to_string(closed_port),
       "dial tcp 127.0.0.1:" + std::to_string(closed_port) + ": connect: connection refused"},
      {"gopher://127.0.0.1:70",
       "endpoint: unknown scheme \"gopher\"; supported: tls, https, smtps, imaps, pop3s, ldaps, ftps, smtp, imap, pop3, "
       "ftp, ldap, postgres, mysql, xmpp"},
      {"tls://127.0.0.1", "endpoint: tls needs a port: tls://HOST:PORT"},
  };
  for (const auto& [location, error] : cases) EXPECT_EQ(ErrorOf(location), error) << location;
}

TEST_F(CheckEndpointTest, ASilentServerEndsAtTheLinesDeadline) {
  testing_support::TcpListener silent;
  silent.Start([&](int, int) { silent.SleepFor(30s); });
  const auto start = std::chrono::steady_clock::now();
  const CheckResult r = CheckEndpointWithin(platform::Context::Background(),
                                            "imaps://127.0.0.1:" + std::to_string(silent.port()), {300ms, "300 ms"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.error.value_or(platform::Error{"(no error)"}).message, "endpoint: no answer within 300 ms");
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 300ms + testing_support::Allowance(300ms));
  silent.Stop();
}

TEST_F(CheckEndpointTest, LinesCheckedFromManyThreadsAtOnce) {
  const TestCert a = ca_.Issue(Leaf("a.example.test"));
  const TestCert b = ca_.Issue(Leaf("b.example.test"));
  auto server_a = Serve(a);
  auto server_b = Serve(b);
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const bool first = (t + i) % 2 == 0;
        const CheckResult r = Check(At(first ? *server_a : *server_b, "tls", i % 3 == 0 ? "localhost" : "127.0.0.1"));
        if (!r.error && r.name == (first ? "a.example.test" : "b.example.test") && r.expires == NotAfter(first ? a : b)) {
          ++right;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(right, 40);
}

}  // namespace
}  // namespace resource
