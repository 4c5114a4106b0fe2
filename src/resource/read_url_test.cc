/*
 * Tests readURL end to end: a loopback HTTP or HTTPS server plays the remote side and the body or
 * error message that comes back is compared with an exact string. The fixture issues certificates
 * from its own test CA and has the client trust it, so the HTTPS cases pass real verification.
 * Beyond results, the tests look at what the server recorded, its requests and its connection
 * count, and at elapsed time.
 */
#include "resource/read_url.h"

#include <gtest/gtest.h>

#include <chrono>

#include "settings.h"
#include "testing/http_test_env.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"
#include "testing/time_allowance.h"

namespace resource {
namespace {

using namespace std::chrono_literals;
using testing_support::Allowance;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::HttpTestServer;

class ReadUrl : public ::testing::Test {
 protected:
  // The initialisers depend on the declaration order of the members: the CA and the directory must
  // exist before the PEM is written, and the file before the client options name it.
  ReadUrl() : ca_file_(dir_.Write("ca.pem", ca_.cert_pem())), shared_(testing_support::TrustingOptions(ca_file_)) {}

  // Folds both outcomes into one string, so a single comparison covers a body and a failure alike;
  // "error: " marks the failure.
  std::string Read(const std::string& url) {
    auto body = readURL(platform::Context::Background(), url);
    return body ? *body : "error: " + body.error().message;
  }

  testing_support::TestCa ca_;
  testing_support::TempDir dir_;
  std::string ca_file_;
  testing_support::ThreadClientOverride shared_;
};

Reply WithStatus(int status, std::string body = "") {
  Reply r;
  r.status = status;
  // Deliberately unlike the standard phrase: expecting "Not Found" for the 404 shows that the
  // message does not repeat what the server sent.
  r.reason = "Server's Own Words";
  r.body = std::move(body);
  return r;
}

// A 2xx body is the content, an empty one too; any other status fails with the status error
// (the table of phrases is SendGet's, tested there) before the body is read.
TEST_F(ReadUrl, BodyOfA2xxReplyElseTheStatusError) {
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    if (r.target == "/404") return WithStatus(404, "missing");
    if (r.target == "/204") return WithStatus(204);
    return WithStatus(200, "body");
  });
  const struct {
    const char* path;
    std::string result;
  } cases[] = {
      {"/404", "error: get failed: Not Found (404)"},
      {"/204", ""},
      {"/200", "body"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(server.Url(c.path)), c.result) << c.path;
}

TEST_F(ReadUrl, SendsTheUserAgentAndNothingElseOfItsOwn) {
  HttpTestServer server({ca_.Issue({}), false}, [](const ReceivedRequest&) { return WithStatus(200, "x"); });
  // The upper-case scheme must be accepted, and "#frag" must stay out of the request, so the
  // server sees only "/c.pem".
  EXPECT_EQ(Read("HTTPS://localhost:" + std::to_string(server.port()) + "/c.pem#frag"), "x");
  // Fatal, because the next line indexes the first request.
  ASSERT_EQ(server.requests().size(), 1u);
  const ReceivedRequest r = server.requests()[0];
  EXPECT_EQ(r.target, "/c.pem");
  EXPECT_EQ(r.Header("User-Agent"), settings::kUserAgent);
  // The exact count makes a header added by accident fail the test.
  EXPECT_EQ(r.headers.size(), 3u);  // Host, User-Agent, Accept-Encoding
}

TEST_F(ReadUrl, HundredReadsShareOneKeptAliveConnection) {
  HttpTestServer server({ca_.Issue({}), false}, [](const ReceivedRequest&) { return WithStatus(200, std::string(1500, 'p')); });
  auto start = std::chrono::steady_clock::now();
  // Each read must take its body to the end and release the connection for the next one, otherwise
  // the connection count below would exceed 1.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Read(server.Url("/c.pem", "localhost")).size(), 1500u);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, testing_support::kHundredRequestsLimit);
  EXPECT_EQ(server.connections(), 1);
}

// The request deadline is five seconds, headers and body together.
TEST_F(ReadUrl, FiveSecondDeadline) {
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    Reply reply = WithStatus(200, std::string(60, 'd'));
    if (r.target == "/late") reply.header_delay = 6s;
    if (r.target == "/dribble") reply.byte_interval = 100ms;  // 6 s for the body
    return reply;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(server.Url("/late")), "error: Get \"" + server.Url("/late") + "\": context deadline exceeded");
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the deadline ended the request and not some earlier failure.
  EXPECT_GE(elapsed, 5s);
  EXPECT_LT(elapsed, 5s + Allowance(500ms));

  start = std::chrono::steady_clock::now();
  // Headers arrive in time here and the deadline passes during the body, so the message lacks the
  // Get "<url>" prefix of the late-header case.
  EXPECT_EQ(Read(server.Url("/dribble")), "error: context deadline exceeded");
  elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 5s);
  EXPECT_LT(elapsed, 5s + Allowance(500ms));
}

}  // namespace
}  // namespace resource
