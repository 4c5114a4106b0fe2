// Requests through the proxies the environment names, against a local CONNECT proxy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/http_client.h"
#include "testing/connect_proxy.h"
#include "testing/http_test_env.h"
#include "testing/http_test_server.h"
#include "testing/run_binary.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/tls_front.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_support::ConnectProxy;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::HttpTestServer;

class ProxyRoute : public ::testing::Test {
 protected:
  ProxyRoute() : ca_file_(dir_.Write("ca.pem", ca_.cert_pem())) {}

  HttpTestServer::Options ServerFor(const std::string& name) const {
    testing_support::LeafOptions leaf;
    leaf.common_name = name;
    leaf.dns_names = {name, "localhost"};
    return {ca_.Issue(leaf), false};
  }
  ProxyEnvironment Env(std::string no_proxy = "") const {
    ProxyEnvironment env;
    env.http_proxy = proxy_.Url();
    env.https_proxy = proxy_.Url();
    env.no_proxy = std::move(no_proxy);
    return env;
  }
  Result<HttpResponse> Get(HttpClient& client, std::string_view url) {
    return client.Get(Context::Background().WithTimeout(5s), url, {{"User-Agent", "t"}});
  }
  // Every proxy variable that libcurl would read by itself names the proxy, and none spares a host.
  static std::vector<std::unique_ptr<testing_support::ScopedEnv>> ProxyVariablesFor(const std::string& proxy) {
    std::vector<std::unique_ptr<testing_support::ScopedEnv>> env;
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
      env.push_back(std::make_unique<testing_support::ScopedEnv>(name, proxy));
    }
    env.push_back(std::make_unique<testing_support::ScopedEnv>("NO_PROXY", std::nullopt));
    env.push_back(std::make_unique<testing_support::ScopedEnv>("no_proxy", std::nullopt));
    return env;
  }

  testing_support::TestCa ca_;
  testing_support::TempDir dir_;
  std::string ca_file_;
  ConnectProxy proxy_;
};

TEST_F(ProxyRoute, HttpsIsTunnelledWithConnect) {
  HttpTestServer server(ServerFor("api.named.test"), [](const ReceivedRequest&) { return Reply{}; });
  proxy_.Route("api.named.test", server.port());
  HttpClient client(testing_support::TrustingOptions(ca_file_, Env()));
  std::string authority = "api.named.test:" + std::to_string(server.port());
  auto response = Get(client, "https://" + authority + "/path");
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status(), 200);
  ASSERT_EQ(response->VerifiedChains().size(), 1u);
  EXPECT_EQ(proxy_.targets(), std::vector<std::string>{authority});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].Header("Host"), authority);
  EXPECT_EQ(server.requests()[0].target, "/path");
}

// Through an HTTPS proxy whose own certificate fails verification, the error names the proxy's
// certificate, whether the request was to tunnel to an https origin or go to a plain one.
TEST_F(ProxyRoute, HttpsProxyWhoseCertificateFailsIsNamed) {
  HttpTestServer secure(ServerFor("origin.test"), [](const ReceivedRequest&) { return Reply{}; });
  HttpTestServer plain({}, [](const ReceivedRequest&) { return Reply{}; });
  proxy_.Route("origin.test", secure.port());
  proxy_.Route("plain.test", plain.port());
  testing_support::TestCa stranger("stranger CA");
  testing_support::LeafOptions other_name;
  other_name.dns_names = {"other.test"};
  other_name.ip_addresses = {};
  const struct {
    const char* name;
    testing_support::TestCert certificate;
    std::string reason;
  } cases[] = {
      {"unknown authority", stranger.Issue({}), "x509: certificate signed by unknown authority"},
      {"another name", ca_.Issue(other_name), "x509: certificate is not valid for 127.0.0.1"},
  };
  for (const auto& c : cases) {
    testing_support::TlsFront front(c.certificate, proxy_.port());
    ProxyEnvironment env;
    env.http_proxy = env.https_proxy = front.Url();
    HttpClient client(testing_support::TrustingOptions(ca_file_, env));
    for (const std::string& url : {"https://origin.test:" + std::to_string(secure.port()) + "/",
                                   "http://plain.test:" + std::to_string(plain.port()) + "/"}) {
      auto response = Get(client, url);
      ASSERT_FALSE(response.has_value()) << c.name << " " << url;
      EXPECT_EQ(response.error().message,
                "Get \"" + url + "\": proxyconnect tcp: tls: failed to verify certificate: " + c.reason)
          << c.name;
    }
  }
  EXPECT_TRUE(secure.requests().empty());
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(ProxyRoute, LoopbackIsReachedDirectly) {
  HttpTestServer secure(ServerFor("localhost"), [](const ReceivedRequest&) { return Reply{}; });
  HttpTestServer plain({}, [](const ReceivedRequest&) { return Reply{}; });
  HttpClient client(testing_support::TrustingOptions(ca_file_, Env()));
  for (const std::string& url : {secure.Url("/", "localhost"), secure.Url("/", "127.0.0.1"), plain.Url("/", "localhost"),
                                 plain.Url("/", "127.0.0.1")}) {
    auto response = Get(client, url);
    ASSERT_TRUE(response.has_value()) << url << ": " << response.error().message;
  }
  EXPECT_TRUE(proxy_.targets().empty());
}

TEST_F(ProxyRoute, CgiProgramRefusesHttpProxy) {
  ProxyEnvironment env = Env();
  env.cgi = true;
  HttpClient client(testing_support::TrustingOptions(ca_file_, env));
  auto response = Get(client, "http://example.test/c.pem");
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message,
            "Get \"http://example.test/c.pem\": refusing to use HTTP_PROXY value in CGI environment");
  EXPECT_TRUE(proxy_.targets().empty());
}

// libcurl reads proxy variables of its own (ALL_PROXY among them) unless told otherwise; only the
// client's own choice may count.
TEST_F(ProxyRoute, LibcurlsOwnReadingOfTheEnvironmentNeverDecides) {
  HttpTestServer server(ServerFor("localhost"), [](const ReceivedRequest&) { return Reply{}; });
  const auto env = ProxyVariablesFor(proxy_.Url());
  HttpClient client(testing_support::TrustingOptions(ca_file_));  // no proxy of its own
  ASSERT_TRUE(Get(client, server.Url("/", "localhost")).has_value());
  EXPECT_TRUE(proxy_.targets().empty());
}

// The tests named *InsideIsolatedNetwork connect directly to names other than localhost, which
// needs a name lookup: they run only inside an isolated network namespace (started by the last
// test), where the lookup fails locally.
bool InsideIsolatedNetwork() { return std::getenv("LAPSEWATCH_IN_NETNS") != nullptr; }
constexpr const char* kRunInsideIsolatedNetwork =
    "run by ProxyRouteNetns.IsolatedNetworkTestsPass, in a network namespace of its own";

TEST_F(ProxyRoute, LibcurlsOwnReadingNeverDecidesForANamedHostInsideIsolatedNetwork) {
  if (!InsideIsolatedNetwork()) GTEST_SKIP() << kRunInsideIsolatedNetwork;
  const auto env = ProxyVariablesFor(proxy_.Url());
  HttpClient client(testing_support::TrustingOptions(ca_file_));
  const std::string url = "https://unrouted.test:1/";
  auto named = Get(client, url);  // direct, as the client chose: the lookup fails here
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error().message, "Get \"" + url + "\": dial tcp: lookup unrouted.test: could not resolve host");
  EXPECT_TRUE(proxy_.targets().empty());
}

// A NO_PROXY match must connect directly.
TEST_F(ProxyRoute, NoProxyMatchInsideIsolatedNetwork) {
  if (!InsideIsolatedNetwork()) GTEST_SKIP() << kRunInsideIsolatedNetwork;
  HttpTestServer server(ServerFor("direct.test"), [](const ReceivedRequest&) { return Reply{}; });
  proxy_.Route("direct.test", server.port());
  std::string url = "https://direct.test:" + std::to_string(server.port()) + "/";

  HttpClient proxied(testing_support::TrustingOptions(ca_file_, Env("other.test")));
  ASSERT_TRUE(Get(proxied, url).has_value());
  ASSERT_EQ(proxy_.targets().size(), 1u);

  for (const char* no_proxy : {"direct.test", ".test", "*"}) {
    HttpClient direct(testing_support::TrustingOptions(ca_file_, Env(no_proxy)));
    auto response = Get(direct, url);
    ASSERT_FALSE(response.has_value()) << no_proxy;
    EXPECT_EQ(response.error().message, "Get \"" + url + "\": dial tcp: lookup direct.test: could not resolve host");
  }
  EXPECT_EQ(proxy_.targets().size(), 1u);
}

TEST(ProxyRouteNetns, IsolatedNetworkTestsPass) {
  if (InsideIsolatedNetwork()) GTEST_SKIP();
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  if (testing_support::RunProgram({"/usr/bin/unshare", "-n", "true"}).exit_status != 0) {
    GTEST_SKIP() << "unshare -n is not permitted here";
  }
  auto result = testing_support::RunProgram(
      {"/usr/bin/unshare", "-n", "/bin/sh", "-c",
       std::string("ip link set lo up && LAPSEWATCH_IN_NETNS=1 exec \"$0\" "
                   "--gtest_filter=ProxyRoute.*InsideIsolatedNetwork"),
       self});
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("[  PASSED  ] 2 tests."), std::string::npos) << result.out;
}

}  // namespace
}  // namespace platform
