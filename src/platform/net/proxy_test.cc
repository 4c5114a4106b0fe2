/*
 * Checks which proxy a request gets from its scheme, its host and port, the NO_PROXY entries and
 * the CGI flag. All tests but the last fill a ProxyEnvironment by hand, so the variables of the
 * process running them have no effect; the last sets real variables and checks what FromProcess
 * makes of them. A successful result with an empty URL means a direct connection, which is not the
 * same as a failed result.
 */
#include "platform/net/proxy.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/scoped_env.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;

ProxyEnvironment Env(std::string no_proxy, bool cgi = false) {
  ProxyEnvironment env;
  env.http_proxy = "http://plain-proxy:3128";
  env.https_proxy = "tls-proxy:8080";
  env.no_proxy = std::move(no_proxy);
  env.cgi = cgi;
  return env;
}

TEST(ProxySelection, SchemeChoosesVariableAndBareValueIsHttp) {
  ProxySelector selector(Env(""));
  EXPECT_EQ(selector.ProxyFor("http", "example.com", "").value(), "http://plain-proxy:3128");
  EXPECT_EQ(selector.ProxyFor("https", "example.com", "").value(), "http://tls-proxy:8080");

  ProxyEnvironment none;
  EXPECT_EQ(ProxySelector(none).ProxyFor("https", "example.com", "").value(), "");
}

// NO_PROXY is empty here, so a direct connection can only come from the loopback rule itself.
TEST(ProxySelection, LoopbackIsNeverProxied) {
  ProxySelector selector(Env(""));
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.9.8.7", "::1"}) {
    EXPECT_EQ(selector.ProxyFor("https", host, "8443").value(), "") << host;
  }
  EXPECT_EQ(selector.ProxyFor("https", "localhost.example", "").value(), "http://tls-proxy:8080");
  EXPECT_EQ(selector.ProxyFor("https", "128.0.0.1", "").value(), "http://tls-proxy:8080");
}

TEST(ProxySelection, NoProxyEntries) {
  struct Case {
    const char* no_proxy;
    const char* host;
    const char* port;
    bool direct;
  };
  const Case cases[] = {
      {"*", "anything.example", "", true},
      {"example.com", "example.com", "", true},
      {"example.com", "api.example.com", "", true},
      {"example.com", "badexample.com", "", false},
      {"EXAMPLE.com", "Api.Example.COM", "", true},
      {".example.com", "api.example.com", "", true},
      {".example.com", "example.com", "", false},
      {"*.example.com", "a.b.example.com", "", true},
      {"*.example.com", "example.com", "", false},
      {" other.org , example.com ", "example.com", "", true},
      {"example.com:8443", "example.com", "8443", true},
      {"example.com:8443", "example.com", "", false},  // default port 443
      {"example.com:443", "example.com", "", true},
      {"10.1.2.3", "10.1.2.3", "", true},
      {"10.1.2.3", "10.1.2.4", "", false},
      {"10.1.2.3:9000", "10.1.2.3", "9000", true},
      {"10.1.2.3:9000", "10.1.2.3", "9001", false},
      {"10.0.0.0/8", "10.200.3.4", "", true},
      {"10.0.0.0/8", "11.0.0.1", "", false},
      {"192.168.4.0/23", "192.168.5.255", "", true},
      {"192.168.4.0/23", "192.168.6.0", "", false},
      {"2001:db8::/32", "2001:db8:1::7", "", true},
      {"2001:db8::/32", "2001:db9::7", "", false},
      {"2001:db8::1", "2001:db8::1", "", true},
      {"[2001:db8::1]:443", "2001:db8::1", "", true},
      {"[2001:db8::1]:80", "2001:db8::1", "", false},
      {"10.0.0.0/8", "ten.example", "", false},  // a name never falls in an address range
      {",,", "example.com", "", false},
      {"", "example.com", "", false},
  };
  for (const Case& c : cases) {
    ProxySelector selector(Env(c.no_proxy));
    // The scheme is https throughout, so an empty port in a case counts as 443.
    auto proxy = selector.ProxyFor("https", c.host, c.port);
    ASSERT_TRUE(proxy.has_value());
    EXPECT_EQ(proxy->empty(), c.direct) << c.no_proxy << " / " << c.host << ":" << c.port;
  }
}

TEST(ProxySelection, CgiRefusesHttpProxyOnly) {
  ProxySelector selector(Env("", /*cgi=*/true));
  auto http = selector.ProxyFor("http", "example.com", "");
  ASSERT_FALSE(http.has_value());
  EXPECT_EQ(http.error().message, "refusing to use HTTP_PROXY value in CGI environment");
  EXPECT_EQ(selector.ProxyFor("https", "example.com", "").value(), "http://tls-proxy:8080");

  ProxyEnvironment https_only = Env("", true);
  // With no http proxy there is nothing to refuse, so even a CGI program gets a direct connection
  // and no error.
  https_only.http_proxy.clear();
  EXPECT_EQ(ProxySelector(https_only).ProxyFor("http", "example.com", "").value(), "");
}

TEST(ProxySelection, EnvironmentUpperCaseFirstLowerCaseAsFallback) {
  // NO_PROXY is set but empty, and the lower-case value is still expected: an empty upper-case
  // variable falls back just as an absent one does.
  const ScopedEnv variables[] = {{"HTTP_PROXY", "upper:1"},      {"http_proxy", "lower:1"},
                                 {"HTTPS_PROXY", std::nullopt},  {"https_proxy", "lower:2"},
                                 {"NO_PROXY", ""},               {"no_proxy", "skip.example"},
                                 {"REQUEST_METHOD", std::nullopt}};
  ProxyEnvironment env = ProxyEnvironment::FromProcess();
  EXPECT_EQ(env.http_proxy, "upper:1");
  EXPECT_EQ(env.https_proxy, "lower:2");
  EXPECT_EQ(env.no_proxy, "skip.example");
  EXPECT_FALSE(env.cgi);
  // Set after the first FromProcess call, so the second call must read the environment again and
  // not reuse an earlier answer.
  ScopedEnv cgi("REQUEST_METHOD", "GET");
  EXPECT_TRUE(ProxyEnvironment::FromProcess().cgi);
}

}  // namespace
}  // namespace platform
