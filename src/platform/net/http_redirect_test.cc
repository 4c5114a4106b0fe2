// Redirects as the HTTP client follows them: which statuses redirect, where to, how many, and
// which headers go along.
#include "platform/net/http_redirect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/net/http_client.h"
#include "testing/connect_proxy.h"
#include "testing/http_client_fixture.h"
#include "testing/http_test_server.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_support::ConnectProxy;
using testing_support::kTestAgent;
using testing_support::OkReply;
using testing_support::ReceivedRequest;
using testing_support::RedirectReply;
using testing_support::StatusReply;
using testing_support::HttpTestServer;
using HttpRedirect = testing_support::HttpClientFixture;

// The domain rule for the cases no chain reaches: a name compared without letter case, and an IPv6
// address never a subdomain.
TEST(HttpRedirectRule, DomainOrSubdomain) {
  EXPECT_TRUE(IsDomainOrSubdomain("example.com", "example.com"));
  EXPECT_TRUE(IsDomainOrSubdomain("api.Example.com", "example.COM"));
  EXPECT_TRUE(IsDomainOrSubdomain("a.b.example.com", "example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("badexample.com", "example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("example.com", "api.example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("::1", "1"));
  EXPECT_FALSE(IsDomainOrSubdomain("example.com", ""));
}

// 301, 302, 303, 307 and 308 with a Location are followed, the Location resolved against the
// URL it came from; any other status with a Location is the final response.
TEST_F(HttpRedirect, StatusesThatRedirectAndLocationResolution) {
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    if (r.target == "/dir/sub/page?q=1") return RedirectReply(302, "../other?z");
    if (r.target == "/dir/other?z") return OkReply("resolved");
    return RedirectReply(std::stoi(r.target.substr(1)), "/dir/sub/page?q=1#f");
  });
  for (int status : {301, 302, 303, 307, 308}) {
    EXPECT_EQ(Fetch(server.Url("/" + std::to_string(status))), "resolved") << status;
  }
  for (int status : {200, 300, 304, 305, 306, 309}) {
    auto response = Get(server.Url("/" + std::to_string(status)));
    ASSERT_TRUE(response.has_value()) << status;
    EXPECT_EQ(response->status(), status);
  }
}

TEST_F(HttpRedirect, TenRequestsAtMost) {
  // /hop/<n> redirects to /hop/<n+1> until n reaches the limit in the query.
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    int n = std::stoi(r.target.substr(5));
    int limit = std::stoi(r.target.substr(r.target.find("?limit=") + 7));
    if (n < limit) return RedirectReply(302, "/hop/" + std::to_string(n + 1) + "?limit=" + std::to_string(limit));
    return OkReply("end");
  });
  EXPECT_EQ(Fetch(server.Url("/hop/0?limit=9")), "end");  // nine redirects: the tenth response
  EXPECT_EQ(server.requests().size(), 10u);
  auto response = Get(server.Url("/hop/0?limit=10"));
  ASSERT_FALSE(response.has_value());
  // The last Location as the server wrote it, not resolved.
  EXPECT_EQ(response.error().message, "Get \"/hop/10?limit=10\": stopped after 10 redirects");
  EXPECT_EQ(server.requests().size(), 20u);
}

TEST_F(HttpRedirect, RedirectLimitShowsAnAbsoluteLocationWithItsPasswordMasked) {
  int port = 0;
  HttpTestServer server({}, [&](const ReceivedRequest& r) {
    int n = std::stoi(r.target.substr(4));
    return RedirectReply(302, "http://joe:s3cret@127.0.0.1:" + std::to_string(port) + "/pw/" + std::to_string(n + 1));
  });
  port = server.port();
  auto response = Get(server.Url("/pw/0"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message,
            "Get \"http://joe:***@127.0.0.1:" + std::to_string(port) + "/pw/10\": stopped after 10 redirects");
}

TEST_F(HttpRedirect, UnparsableLocationIsShownWithItsPasswordMasked) {
  HttpTestServer server({}, [](const ReceivedRequest&) { return RedirectReply(302, "http://joe:s3cret@h/%zz"); });
  auto response = Get(server.Url("/start"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message, "Get \"" + server.Url("/start") +
                                          "\": failed to parse Location header \"http://joe:***@h/%zz\": "
                                          "parse \"http://joe:***@h/%zz\": invalid URL escape \"%zz\"");
  EXPECT_EQ(response.error().message.find("s3cret"), std::string::npos);
}

// Credentials go along only within the first request's domain, and once left behind they stay
// behind. Names other than localhost reach the local server through the proxy fixture, which
// forwards absolute-form http requests to it.
TEST_F(HttpRedirect, CredentialsStayWithinTheFirstDomainForTheRestOfTheChain) {
  HttpTestServer server({}, [](const ReceivedRequest& r) {
    if (r.target.ends_with("/start")) return RedirectReply(302, "http://API.Example.TEST/sub");
    if (r.target.ends_with("/sub")) return RedirectReply(302, "http://badexample.test/away");
    if (r.target.ends_with("/away")) return RedirectReply(302, "http://example.test/back");
    if (r.target.ends_with("/child")) return RedirectReply(302, "http://example.test/parent");
    return OkReply();
  });
  ConnectProxy proxy;
  for (const char* name : {"example.test", "API.Example.TEST", "api.example.test", "badexample.test"}) {
    proxy.Route(name, server.port());
  }
  ProxyEnvironment env;
  env.http_proxy = proxy.Url();
  HttpClient client(Options(env));
  // Every header that carries a credential, in letter cases of its own, and one that does not.
  const HttpHeaders credentials = {{"authorization", "Bearer t0ken"}, {"WWW-Authenticate", "Basic"},
                                   {"Cookie", "c=1"},                {"COOKIE2", "c=2"},
                                   {"Proxy-Authorization", "Basic x"}, {"proxy-authenticate", "Basic"}};
  HttpHeaders headers = credentials;
  headers.push_back({"User-Agent", kTestAgent});
  const auto names = [](const ReceivedRequest& r) {
    std::vector<std::string> out;
    for (const auto& [name, value] : r.headers) out.push_back(name);
    return out;
  };
  std::vector<std::string> credential_names;
  for (const HttpHeader& h : credentials) credential_names.push_back(h.name);

  auto response = client.Get(Context::Background().WithTimeout(5s), "http://joe:pw@example.test/start#frag", headers);
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status(), 200);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (size_t i = 0; i < requests.size(); ++i) {
    const std::vector<std::string> sent = names(requests[i]);
    for (const std::string& name : credential_names) {
      const bool kept = i < 2;  // the first domain and its subdomain, in any letter case
      EXPECT_EQ(std::count(sent.begin(), sent.end(), name), kept ? 1 : 0) << "request " << i << ": " << name;
    }
    EXPECT_EQ(requests[i].Header("User-Agent"), kTestAgent);
  }
  EXPECT_EQ(requests[0].Header("Referer"), std::nullopt);
  // The previous URL without its user information and fragment.
  EXPECT_EQ(requests[1].Header("Referer"), "http://example.test/start");
  EXPECT_EQ(requests[3].Header("Referer"), "http://badexample.test/away");
  EXPECT_EQ(proxy.targets(), (std::vector<std::string>{"http://example.test/start", "http://API.Example.TEST/sub",
                                                       "http://badexample.test/away", "http://example.test/back"}));

  // From a subdomain to its parent domain is out of the first domain.
  response = client.Get(Context::Background().WithTimeout(5s), "http://api.example.test/child", headers);
  ASSERT_TRUE(response.has_value()) << response.error().message;
  requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[4].Header("Authorization"), "Bearer t0ken");
  EXPECT_EQ(requests[5].Header("Authorization"), std::nullopt);
}

TEST_F(HttpRedirect, NoRefererFromHttpsToHttp) {
  HttpTestServer plain({}, [](const ReceivedRequest&) { return OkReply("plain"); });
  HttpTestServer secure(Tls(), [&](const ReceivedRequest& r) {
    if (r.target == "/down") return RedirectReply(302, plain.Url("/landing"));
    return RedirectReply(302, "/down");
  });
  EXPECT_EQ(Fetch(secure.Url("/start")), "plain");
  ASSERT_EQ(secure.requests().size(), 2u);
  EXPECT_EQ(secure.requests()[1].Header("Referer"), secure.Url("/start"));
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_EQ(plain.requests()[0].Header("Referer"), std::nullopt);
}

}  // namespace
}  // namespace platform
