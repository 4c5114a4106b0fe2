#include "platform/net/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/base/rfc3339.h"
#include "testing/connect_proxy.h"
#include "testing/current_time.h"
#include "testing/http_client_fixture.h"
#include "testing/hostile_replies.h"
#include "testing/http_test_env.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"
#include "testing/time_allowance.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_support::Allowance;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::HttpTestServer;
using HttpTest = testing_support::HttpClientFixture;
using testing_support::kTestAgent;
using testing_support::OkReply;
using testing_support::RedirectReply;
using testing_support::StatusReply;

TEST_F(HttpTest, SendsOnlyHostAgentEncodingAndTheOperationsHeaders) {
  HttpTestServer server({}, [](const ReceivedRequest&) { return OkReply(); });
  ASSERT_EQ(Fetch(server.Url("/a%20b/c%3Fd?x=1&y=%2F#frag"), {{"User-Agent", kTestAgent}, {"X-Extra", "v"}}), "hello");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/a%20b/c%3Fd?x=1&y=%2F");
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Accept-Encoding", "Host", "User-Agent", "X-Extra"}));
  EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(r.Header("User-Agent"), kTestAgent);
  EXPECT_EQ(r.Header("Accept-Encoding"), "gzip");
}

TEST_F(HttpTest, GzipBodyIsDecoded) {
  std::string text(100000, 'x');
  HttpTestServer server({}, [&](const ReceivedRequest&) {
    Reply r = OkReply(text);
    r.gzip = true;
    return r;
  });
  EXPECT_EQ(Fetch(server.Url()), text);
  // An operation that asks for an encoding itself gets the bytes as sent.
  auto raw = Fetch(server.Url(), {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(raw, testing_support::Gzip(text));
}

TEST_F(HttpTest, BasicAuthorizationFromUserInfo) {
  HttpTestServer server({}, [](const ReceivedRequest&) { return OkReply(); });
  std::string authority = "127.0.0.1:" + std::to_string(server.port());
  Fetch("http://joe:s3cret@" + authority + "/");
  Fetch("http://joe@" + authority + "/");
  Fetch("http://joe:s3cret@" + authority + "/", {{"Authorization", "Bearer own"}});
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic am9lOnMzY3JldA==");
  EXPECT_EQ(requests[1].Header("Authorization"), "Basic am9lOg==");
  EXPECT_EQ(requests[2].Header("Authorization"), "Bearer own");
}

TEST_F(HttpTest, RequestErrors) {
  HttpTestServer server({}, [](const ReceivedRequest&) { return OkReply(); });
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {"", "Get \"\": unsupported protocol scheme \"\""},
      {"example.com", "Get \"example.com\": unsupported protocol scheme \"\""},
      {"ftp://joe:pw@example.com/c.pem", "Get \"ftp://joe:***@example.com/c.pem\": unsupported protocol scheme \"ftp\""},
      {"http:///c.pem", "Get \"http:///c.pem\": http: no Host in request URL"},
      {"https:opaque", "Get \"https:opaque\": http: no Host in request URL"},
      {"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"http://joe:pw@127.0.0.1:1/", "Get \"http://joe:***@127.0.0.1:1/\": dial tcp 127.0.0.1:1: connect: connection refused"},
  };
  for (const auto& c : cases) {
    auto response = Get(c.url);
    ASSERT_FALSE(response.has_value()) << c.url;
    EXPECT_EQ(response.error().message, c.error);
  }
  // Line breaks in a header value are refused before anything is sent.
  for (const std::string& bad : std::vector<std::string>{"a\r\nX-Injected: 1", std::string("a\0b", 3), "a\nb"}) {
    auto response = Get(server.Url(), {{"Authorization", bad}});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message,
              "Get \"" + server.Url() + "\": invalid header field value for \"Authorization\"");
  }
  EXPECT_EQ(server.connections(), 0);
  // The scheme is matched without regard to letter case.
  EXPECT_EQ(Fetch("HTTP://127.0.0.1:" + std::to_string(server.port()) + "/"), "hello");
}

TEST_F(HttpTest, StatusAndHeadersOfTheFinalResponse) {
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    if (r.target == "/304") return StatusReply(304);
    if (r.target == "/302") return StatusReply(302);            // no Location: final
    if (r.target == "/300") return RedirectReply(300, "/ok");            // not a redirect status
    if (r.target == "/empty") return RedirectReply(302, "");              // empty Location: final
    Reply ok = OkReply();
    ok.headers.emplace_back("X-Seen", "yes");
    return ok;
  });
  for (auto [path, status] : {std::pair{"/304", 304}, {"/302", 302}, {"/300", 300}, {"/empty", 302}, {"/ok", 200}}) {
    auto response = Get(server.Url(path));
    ASSERT_TRUE(response.has_value()) << path;
    EXPECT_EQ(response->status(), status) << path;
  }
  const auto ok = Get(server.Url("/ok"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(std::any_of(ok->headers().begin(), ok->headers().end(),
                          [](const HttpHeader& h) { return h.name == "X-Seen" && h.value == "yes"; }));
}

TEST_F(HttpTest, HeaderBlockTooLargeIsSaidSo) {
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    Reply reply = OkReply();
    if (r.target == "/one-line") reply.headers.emplace_back("X-Huge", std::string(2'000'000, 'h'));
    if (r.target == "/many-lines") {
      for (int i = 0; i < 20'000; ++i) reply.headers.emplace_back("X-Line-" + std::to_string(i), std::string(100, 'l'));
    }
    return reply;
  });
  for (const char* path : {"/one-line", "/many-lines"}) {
    auto response = Get(server.Url(path));
    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_EQ(response.error().message, "Get \"" + server.Url(path) + "\": response header too large");
  }
  EXPECT_EQ(Fetch(server.Url("/fine")), "hello");
}

TEST_F(HttpTest, DeadlineBeforeHeadersAndWhileReadingTheBody) {
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    Reply reply = OkReply(std::string(50, 'b'));
    if (r.target == "/slow-headers") reply.header_delay = 3s;
    if (r.target == "/dribble") reply.byte_interval = 100ms;
    if (r.target == "/slow-redirect") {
      reply = RedirectReply(302, "/slow-headers");
    }
    return reply;
  });
  for (const char* path : {"/slow-headers", "/slow-redirect"}) {
    auto start = std::chrono::steady_clock::now();
    auto response = Get(server.Url(path), {}, 500ms);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message, "Get \"" + server.Url("/slow-headers") + "\": context deadline exceeded");
    EXPECT_GE(elapsed, 500ms);
    EXPECT_LT(elapsed, 500ms + Allowance(400ms));
  }

  auto start = std::chrono::steady_clock::now();
  auto response = Get(server.Url("/dribble"), {}, 500ms);
  ASSERT_TRUE(response.has_value());
  auto body = response->ReadAll();
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().message, "context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms + Allowance(400ms));
}

// A peer that never pauses is cut off by the deadline all the same, whichever way the body is
// read: a reader that takes piece after piece is told as well.
TEST_F(HttpTest, DeadlineHoldsWhileDataKeepsArriving) {
  // Taken piece by piece, the body comes as fast as it can; read whole, it is kept, so it comes
  // at a steady 256 kB/s.
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    if (r.target == "/fast") return testing_support::EndlessBody("", std::string(64 * 1024, 'f'));
    return testing_support::EndlessBody("", std::string(512, 's'), 2ms);
  });
  for (bool piecewise : {false, true}) {
    auto start = std::chrono::steady_clock::now();
    auto response = Get(server.Url(piecewise ? "/fast" : "/steady"), {}, 500ms);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    Result<std::string> read = std::string();
    if (piecewise) {
      // The reader takes its time with each piece, as a decoder does, so that the next piece is
      // always there already. Bounded here too, so that a client that ignores its deadline fails
      // the test instead of hanging.
      while (read && std::chrono::steady_clock::now() - start < 5s) {
        std::this_thread::sleep_for(1ms);
        read = response->ReadSome();
      }
    } else {
      read = response->ReadAll();
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(read.has_value()) << piecewise;
    EXPECT_EQ(read.error().message, "context deadline exceeded") << piecewise;
    EXPECT_GE(elapsed, 500ms);
    EXPECT_LT(elapsed, 500ms + Allowance(1000ms)) << piecewise;
  }
}

TEST_F(HttpTest, BodyLimitCountsDecodedBytesOfAllPieces) {
  const ByteLimit limit{1000, "1000 bytes"};
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    Reply reply = OkReply(std::string(r.target.ends_with("/over") ? 1001 : 1000, 'z'));
    reply.gzip = r.target.starts_with("/gzip");
    if (r.target == "/redirect") {
      reply = RedirectReply(302, "/exact");
      reply.body = std::string(1500, 'r');  // a redirect body has a limit of its own
    }
    return reply;
  });
  for (bool piecewise : {false, true}) {
    for (const char* path : {"/exact", "/over", "/gzip/exact", "/gzip/over", "/redirect"}) {
      auto response = client_.Get(Context::Background().WithTimeout(5s), server.Url(path), {}, limit);
      ASSERT_TRUE(response.has_value()) << path;
      std::string body;
      Result<std::string> read = std::string();
      if (piecewise) {
        while ((read = response->ReadSome()) && !read->empty()) body += *read;
      } else if ((read = response->ReadAll())) {
        body = *read;
      }
      if (std::string_view(path).ends_with("/over")) {
        ASSERT_FALSE(read.has_value()) << path;
        EXPECT_EQ(read.error().message, "Get \"" + server.Url(path) + "\": response body larger than 1000 bytes");
        EXPECT_LE(body.size(), 1000u) << path;
      } else {
        ASSERT_TRUE(read.has_value()) << path << ": " << read.error().message;
        EXPECT_EQ(body, std::string(1000, 'z')) << path;
      }
    }
  }
}

TEST_F(HttpTest, GzipBombStopsAtTheLimit) {
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    return testing_support::GzipBomb(r.target == "/small" ? 100'000 : uint64_t{1} << 30);
  });
  // The hand-made encoding is sound: a small one decodes whole, checksum and size included.
  EXPECT_EQ(Fetch(server.Url("/small")), std::string(testing_support::GzipBombSize(100'000), '\0'));
  auto start = std::chrono::steady_clock::now();
  auto response = client_.Get(Context::Background().WithTimeout(5s), server.Url("/big"), {},
                              {16 * 1024 * 1024, "16 MiB"});
  ASSERT_TRUE(response.has_value());
  auto body = response->ReadAll();
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().message, "Get \"" + server.Url("/big") + "\": response body larger than 16 MiB");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(HttpTest, BrokenBodyIsAReadingError) {
  HttpTestServer server({}, [](const ReceivedRequest&) {
    Reply r = OkReply("only part");
    r.headers.emplace_back("Content-Length", "100");
    r.close = true;
    return r;
  });
  EXPECT_EQ(Fetch(server.Url()), "read error: unexpected EOF");
}

TEST_F(HttpTest, KeptAliveConnectionServesLaterRequests) {
  HttpTestServer server(Tls(), [](const ReceivedRequest&) { return OkReply(std::string(3000, 'c')); });
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    auto response = Get(server.Url("/c.pem"));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    ASSERT_EQ(response->ReadAll().value().size(), 3000u);
    ASSERT_EQ(response->VerifiedChains().size(), 1u);  // a reused connection still has its chain
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing_support::kHundredRequestsLimit);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.handshakes(), 1);
  // HTTP/2 is offered by ALPN, HTTP/1.1 beside it.
  ASSERT_EQ(server.alpn_offers().size(), 1u);
  EXPECT_EQ(server.alpn_offers()[0], (std::vector<std::string>{"h2", "http/1.1"}));
}

TEST_F(HttpTest, EveryNewConnectionIsVerifiedAfresh) {
  HttpTestServer server({ca_.Issue({}), /*close_every_connection=*/true},
                    [](const ReceivedRequest&) { return OkReply(); });
  for (int i = 0; i < 20; ++i) {
    auto response = Get(server.Url());
    ASSERT_TRUE(response.has_value()) << response.error().message;
    ASSERT_TRUE(response->tls());
    ASSERT_EQ(response->VerifiedChains().size(), 1u);
    EXPECT_EQ(response->VerifiedChains()[0].size(), 2u);  // server and test CA
  }
  EXPECT_EQ(server.handshakes(), 20);
  EXPECT_EQ(server.resumed_handshakes(), 0);
}

TEST_F(HttpTest, CertificateVerificationFailures) {
  testing_support::TestCa stranger;
  testing_support::LeafOptions expired;
  expired.not_before = -10 * 86400;
  expired.not_after = -86400;
  testing_support::LeafOptions other_name;
  other_name.dns_names = {"other.test"};
  other_name.ip_addresses = {};
  testing_support::LeafOptions early;
  early.not_before = 86400;
  auto check = [&](HttpTestServer::Options options, const std::string& reason) {
    HttpTestServer server(std::move(options), [](const ReceivedRequest&) { return OkReply(); });
    const platform::Instant from = platform::Now();
    auto response = Get(server.Url());
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(testing_support::MaskCurrentTime(response.error().message, from, platform::Now()),
              "Get \"" + server.Url() + "\": tls: failed to verify certificate: " + reason);
    EXPECT_TRUE(server.requests().empty());
  };
  check({stranger.Issue({}), false}, "x509: certificate signed by unknown authority");
  const testing_support::TestCert old = ca_.Issue(expired);
  check({old, false}, "x509: certificate has expired or is not yet valid: current time <now> is after " +
                          platform::FormatRfc3339Utc(testing_support::ValidityOf(old).not_after));
  const testing_support::TestCert future = ca_.Issue(early);
  check({future, false},
        "x509: certificate has expired or is not yet valid: current time <now> is before " +
            platform::FormatRfc3339Utc(testing_support::ValidityOf(future).not_before));
  // An issuer that has expired is the certificate named, not the server's own.
  const testing_support::TestCa lapsed(ca_, "lapsed issuing CA", -3600);
  check({lapsed.Issue({}), false, {lapsed.cert()}},
        "x509: certificate has expired or is not yet valid: current time <now> is after " +
            platform::FormatRfc3339Utc(testing_support::ValidityOf(lapsed.cert()).not_after));
  check(Tls(other_name), "x509: certificate is not valid for 127.0.0.1");
}

// The trust store's file is written only after the client was made and a plain request sent:
// the https request after it is verified against it all the same.
TEST_F(HttpTest, TrustStoreIsReadAtTheFirstHttpsRequestOnly) {
  HttpTestServer plain({}, [](const ReceivedRequest&) { return OkReply(); });
  HttpTestServer secure(Tls(), [](const ReceivedRequest&) { return OkReply(); });
  HttpClient client(testing_support::TrustingOptions(dir_.path() + "/later.pem"));
  const auto get = [&](const std::string& url) {
    auto response = client.Get(Context::Background().WithTimeout(5s), url, {});
    return response ? std::to_string(response->status()) : response.error().message;
  };
  EXPECT_EQ(get(plain.Url()), "200");
  dir_.Write("later.pem", ca_.cert_pem());
  EXPECT_EQ(get(secure.Url()), "200");
}

TEST_F(HttpTest, PlainHttpIsNotTls) {
  HttpTestServer plain({}, [](const ReceivedRequest&) { return OkReply(); });
  auto response = Get(plain.Url());
  ASSERT_TRUE(response.has_value());
  EXPECT_FALSE(response->tls());
  EXPECT_TRUE(response->VerifiedChains().empty());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::HttpTestServer;

TEST(HttpTrustStoreLive, CertificateDirectoryFilesCountWhateverTheirNames) {
  testing_support::TestCa ca;
  testing_support::TempDir dir;
  dir.Write("anchors/my-company-root", ca.cert_pem());
  HttpClientOptions options;
  options.trust_store.directories = {dir.path() + "/anchors"};
  HttpClient client(options);
  HttpTestServer server({ca.Issue({}), false}, [](const ReceivedRequest&) { return Reply{}; });
  auto response = client.Get(Context::Background().WithTimeout(std::chrono::seconds(5)), server.Url(), {});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status(), 200);
}

}  // namespace
}  // namespace platform
