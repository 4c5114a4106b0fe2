/*
 * Tests the TLS check against local servers whose certificates come from a test CA that the client
 * is made to trust. Each endpoint keeps the decoded form of its own certificate, so expected
 * expiries come from the certificate served and not from constants. The cases cover the reported
 * name and date, the failures, redirects, timing, and connections that are fresh or reused. Server
 * counters show how many connections and handshakes really took place.
 */
#include "resource/tls.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/base/rfc3339.h"
#include "platform/cert/x509.h"
#include "resource/read_url.h"
#include "testing/current_time.h"
#include "testing/http_test_env.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"
#include "testing/time_allowance.h"

namespace resource {
namespace {

using namespace std::chrono_literals;
using testing_support::Allowance;
using testing_support::LeafOptions;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::HttpTestServer;

// Holds the CA, its PEM file and the client override for one test. The members are initialised in
// declaration order, which the constructor needs: the file must be written before the client
// options refer to it.
class CheckTls : public ::testing::Test {
 protected:
  CheckTls() : ca_file_(dir_.Write("ca.pem", ca_.cert_pem())), shared_(testing_support::TrustingOptions(ca_file_)) {}

  // A TLS server for `leaf`, answering with `reply`, and what its certificate says.
  struct Endpoint {
    std::unique_ptr<HttpTestServer> server;
    platform::CertificateInfo info;
  };
  // Issues a certificate for `leaf` and starts a server with it. The handler runs later, while
  // requests are served, so whatever it captures by reference must outlive the returned server.
  Endpoint Serve(LeafOptions leaf, HttpTestServer::Handler handler, bool close_every_connection = false) {
    testing_support::TestCert cert = ca_.Issue(leaf);
    Endpoint e;
    // Decoded from the same DER the server presents; value() throws if it does not parse, which
    // ends the test early.
    e.info = platform::ParseCertificate(cert.der).value();
    e.server = std::make_unique<HttpTestServer>(HttpTestServer::Options{cert, close_every_connection}, std::move(handler));
    return e;
  }

  // Gives a printable text in both cases, so it can be compared or streamed without testing the
  // optional first.
  static std::string Error(const CheckResult& r) { return r.error ? r.error->message : "(no error)"; }

  testing_support::TestCa ca_;
  testing_support::TempDir dir_;
  std::string ca_file_;
  testing_support::ThreadClientOverride shared_;
};

Reply Status(int status) {
  Reply r;
  r.status = status;
  return r;
}

// A 302 with the target in its Location header, which moves the client on to another server.
Reply Redirect(std::string location) {
  Reply r = Status(302);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

LeafOptions Named(std::string cn) {
  LeafOptions leaf;
  leaf.common_name = std::move(cn);
  return leaf;
}

TEST_F(CheckTls, ReportsTheServersCertificate) {
  Endpoint e = Serve(Named("endpoint.example"), [](const ReceivedRequest&) { return Status(200); });
  CheckResult r = CheckTLS(platform::Context::Background(), e.server->Url());
  ASSERT_FALSE(r.error.has_value()) << Error(r);
  EXPECT_EQ(r.name, "endpoint.example");
  EXPECT_EQ(r.expires, e.info.not_after);
  EXPECT_FALSE(r.expires.IsZero());

  // A certificate without a common name is still a success: the name is empty and the expiry is
  // reported as usual.
  LeafOptions no_cn;
  no_cn.has_common_name = false;
  Endpoint anonymous = Serve(no_cn, [](const ReceivedRequest&) { return Status(204); });
  r = CheckTLS(platform::Context::Background(), anonymous.server->Url());
  ASSERT_FALSE(r.error.has_value()) << Error(r);
  EXPECT_EQ(r.name, "");
  EXPECT_EQ(r.expires, anonymous.info.not_after);
}

TEST_F(CheckTls, Failures) {
  HttpTestServer plain({}, [](const ReceivedRequest&) { return Status(200); });
  Endpoint missing = Serve({}, [](const ReceivedRequest&) { return Status(404); });
  // Starts on TLS but ends on the plain server. The outcome must be the same as for a plain URL,
  // since the final connection is the one that counts.
  Endpoint downgrade = Serve({}, [&](const ReceivedRequest&) { return Redirect(plain.Url("/insecure")); });
  LeafOptions expired;
  // Both offsets are negative, so the validity window opened 30 days back and closed one day back.
  expired.not_before = -30 * 86400;
  expired.not_after = -86400;
  Endpoint old = Serve(expired, [](const ReceivedRequest&) { return Status(200); });
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {plain.Url(), "TLS was not used; unencrypted connection"},
      {downgrade.server->Url(), "TLS was not used; unencrypted connection"},
      {missing.server->Url(), "get failed: Not Found (404)"},
      {"", "Get \"\": unsupported protocol scheme \"\""},
      {"example.com", "Get \"example.com\": unsupported protocol scheme \"\""},
      {old.server->Url(), "Get \"" + old.server->Url() +
                              "\": tls: failed to verify certificate: x509: certificate has expired or is not yet "
                              "valid: current time <now> is after " + platform::FormatRfc3339Utc(old.info.not_after)},
  };
  for (const auto& c : cases) {
    // The expiry message contains the time of verification, which the table writes as <now>.
    // Taking the time before and after the check brackets that moment for the masking.
    const platform::Instant from = platform::Now();
    CheckResult r = CheckTLS(platform::Context::Background(), c.url);
    EXPECT_EQ(testing_support::MaskCurrentTime(Error(r), from, platform::Now()), c.error) << c.url;
    // A failure must not carry a name or a date left over from a partly finished check.
    EXPECT_EQ(r.name, "");
    EXPECT_TRUE(r.expires.IsZero());
  }
}

TEST_F(CheckTls, TheServerReachedLastCounts) {
  Endpoint last = Serve(Named("last.example"), [](const ReceivedRequest&) { return Status(200); });
  // The handler refers to `last`, which is declared earlier and therefore destroyed later than
  // this server.
  Endpoint first = Serve(Named("first.example"), [&](const ReceivedRequest&) { return Redirect(last.server->Url("/", "localhost")); });
  HttpTestServer plain({}, [&](const ReceivedRequest&) { return Redirect(first.server->Url()); });
  // Two routes to the same end: first to last, and plain to first to last. The second begins
  // without TLS and must still succeed, because only the final connection is examined.
  for (const std::string& url : {first.server->Url(), plain.Url()}) {
    CheckResult r = CheckTLS(platform::Context::Background(), url);
    EXPECT_EQ(Error(r), "(no error)") << url;
    EXPECT_EQ(r.name, "last.example") << url;
    EXPECT_EQ(r.expires, last.info.not_after);
  }
}

TEST_F(CheckTls, BodyIsNeverReadAndHeadersAreWaitedForFiveSeconds) {
  // One server plays both slow cases, chosen by request path: a body that trickles after prompt
  // headers, and headers that come too late.
  Endpoint e = Serve(Named("slow.example"), [](const ReceivedRequest& r) {
    Reply reply = Status(200);
    reply.body = std::string(100, 'b');
    if (r.target == "/dribble") reply.byte_interval = 100ms;  // 10 s of body
    if (r.target == "/late") reply.header_delay = 6s;
    return reply;
  });
  auto start = std::chrono::steady_clock::now();
  CheckResult r = CheckTLS(platform::Context::Background(), e.server->Url("/dribble"));
  EXPECT_EQ(r.name, "slow.example") << Error(r);
  // Reading the body would take 100 bytes at 100 ms, or 10 seconds, so returning within about one
  // second shows that it was skipped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, Allowance(1s));

  start = std::chrono::steady_clock::now();
  r = CheckTLS(platform::Context::Background(), e.server->Url("/late"));
  EXPECT_EQ(Error(r), "Get \"" + e.server->Url("/late") + "\": context deadline exceeded");
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Headers are held back for 6 seconds, so a failure between 5 and about 5.5 seconds can only
  // come from the deadline.
  EXPECT_GE(elapsed, 5s);
  EXPECT_LT(elapsed, 5s + Allowance(500ms));
}

TEST_F(CheckTls, EveryConnectionYieldsTheVerifiedCertificate) {
  // A server that closes every connection: a fresh, fully verified handshake each time.
  Endpoint closing = Serve(Named("closing.example"), [](const ReceivedRequest&) { return Status(200); },
                           /*close_every_connection=*/true);
  for (int i = 0; i < 100; ++i) {
    CheckResult r = CheckTLS(platform::Context::Background(), closing.server->Url());
    // Stops at the first wrong name and prints the round, instead of repeating one failure up to
    // 100 times.
    ASSERT_EQ(r.name, "closing.example") << i << ": " << Error(r);
  }
  // One full handshake per check. A resumed one would mean that a connection had skipped the
  // certificate exchange.
  EXPECT_EQ(closing.server->handshakes(), 100);
  EXPECT_EQ(closing.server->resumed_handshakes(), 0);

  // A kept-alive connection, opened by an earlier read, still yields its verified certificate.
  Endpoint alive = Serve(Named("alive.example"), [](const ReceivedRequest&) { return Status(200); });
  // Opens the connection through another caller of the same client, so the check below can find it
  // already established.
  ASSERT_TRUE(readURL(platform::Context::Background(), alive.server->Url()).has_value());
  CheckResult r = CheckTLS(platform::Context::Background(), alive.server->Url());
  EXPECT_EQ(r.name, "alive.example") << Error(r);
  // Still one connection after two requests, which proves that the certificate came from the
  // handshake made for the earlier read.
  EXPECT_EQ(alive.server->connections(), 1);
}

}  // namespace
}  // namespace resource
