#include "resource/rdap_bootstrap.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "resource/json_first_value.h"
#include "testing/http_test_env.h"
#include "testing/scoped_env.h"
#include "testing/token_services.h"

namespace resource {
namespace {

using testing_support::JsonReply;
using testing_support::ReceivedRequest;

constexpr std::string_view kRegistry = R"({
  "version": "1.0", "publication": "2024-01-01T00:00:00Z", "description": "test",
  "services": [
    [["com", "NET"], ["http://rdap.plain.test/", "https://rdap.verisign.test/com/v1/"]],
    [["uk"], ["https://rdap.nominet.test/uk"]],
    [["co.uk"], ["https://rdap.co-uk.test/"], ["extra", {"member": [1]}]],
    [["xn--p1ai"], ["https://rdap.tcinet.test/"]],
    [["plain"], ["http://rdap.plain.test/"]],
    [[], ["https://nothing.test/"]]
  ]
})";

platform::Result<RdapBootstrap> Decode(std::string_view body) { return DecodeRdapBootstrap(json_reply::WholeBody(body)); }

TEST(RdapBootstrap, TheLongestMatchingDomainGivesItsFirstHttpsUrl) {
  const auto registry = Decode(kRegistry);
  ASSERT_TRUE(registry) << registry.error().message;
  EXPECT_EQ(registry->domains(), 6u);
  struct Case {
    const char* domain;
    const char* result;  // the base URL, or the error
  };
  const Case cases[] = {
      {"example.com", "https://rdap.verisign.test/com/v1/"},
      {"example.net", "https://rdap.verisign.test/com/v1/"},  // the registry's letter case aside
      {"example.uk", "https://rdap.nominet.test/uk/"},        // the missing final "/" added
      {"example.co.uk", "https://rdap.co-uk.test/"},
      {"xn--e1afmkfd.xn--p1ai", "https://rdap.tcinet.test/"},
      {"example.de", "no RDAP service for .de in the IANA registry"},
      {"example.notcom", "no RDAP service for .notcom in the IANA registry"},  // labels, not text, match
      {"example.plain", "no https RDAP service for .plain in the IANA registry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    const auto url = registry->BaseUrlFor(c.domain);
    EXPECT_EQ(url ? *url : url.error().message, c.result);
  }
}

TEST(RdapBootstrap, RefusesWhatIsNoRegistry) {
  struct Case {
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {"", "not JSON: EOF"},
      {R"({"services": [)", "not JSON: unexpected EOF"},
      {"<html>", "not JSON: json: syntax error at byte 1"},
      {"[]", "not a bootstrap registry: not a JSON object"},
      {R"({"version": "1.0"})", "not a bootstrap registry: no services array"},
      {R"({"services": {}})", "not a bootstrap registry: services is not an array"},
      {R"({"services": [["com"]]})", "not a bootstrap registry: a service's domains or URLs are not an array"},
      {R"({"services": [[["com"]]]})", "not a bootstrap registry: a service lacks its domains or URLs"},
      {R"({"services": ["com"]})", "not a bootstrap registry: a service is not an array"},
      {R"({"services": [[["com", 1], []]]})", "not a bootstrap registry: a service lists something other than text"},
      {R"({"services": [[[], [["https://x.test/"]]]]})", "not a bootstrap registry: a service lists something other than text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto registry = Decode(c.body);
    ASSERT_FALSE(registry);
    EXPECT_EQ(registry.error().message, c.error);
  }
}

TEST(RdapBootstrap, HoldsAtMostItsBoundOfDomains) {
  std::string body = R"({"services": [[[)";
  for (size_t i = 0; i <= kRdapBootstrapMaxDomains; ++i) body += (i ? ",\"d" : "\"d") + std::to_string(i) + "\"";
  body += R"(], ["https://x.test/"]]]})";
  const auto registry = Decode(body);
  ASSERT_FALSE(registry);
  EXPECT_EQ(registry.error().message, "not a bootstrap registry: more than 20000 domains");
}

// The source asks for the file once, whatever the number of callers and threads, and keeps a
// failure as it keeps a registry.
class RdapBootstrapFetch : public ::testing::Test {
 protected:
  static constexpr const char* kHost = "data.iana.org";
  const std::string url_ = "https://data.iana.org/rdap/dns.json";
  testing_support::TokenServices services_;
};

TEST_F(RdapBootstrapFetch, ManyThreadsShareOneFetch) {
  services_.Set(kHost, [](const ReceivedRequest&) {
    testing_support::Reply reply = JsonReply(std::string(kRegistry));
    reply.header_delay = std::chrono::milliseconds(200);  // callers arrive while it is under way
    return reply;
  });
  // Every thread makes its client from the environment.
  std::vector<std::unique_ptr<testing_support::ScopedEnv>> env;
  for (const std::string& entry : services_.Env()) {
    const size_t eq = entry.find('=');
    env.push_back(std::make_unique<testing_support::ScopedEnv>(entry.substr(0, eq), entry.substr(eq + 1)));
  }
  RdapBootstrapSource source(url_);
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto& registry = source.Get(platform::Context::Background());
      seen[i] = registry ? registry->BaseUrlFor("example.com").value_or("none") : registry.error().message;
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& s : seen) EXPECT_EQ(s, "https://rdap.verisign.test/com/v1/");
  const auto requests = services_.requests(kHost);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/rdap/dns.json");
}

TEST_F(RdapBootstrapFetch, AFailureIsKeptForTheRestOfTheRun) {
  services_.Set(kHost, [](const ReceivedRequest&) { return JsonReply("{}", 503); });
  testing_support::ThreadClientOverride shared(services_.ClientOptions());
  RdapBootstrapSource source(url_);
  for (int i = 0; i < 3; ++i) {
    const auto& registry = source.Get(platform::Context::Background());
    ASSERT_FALSE(registry);
    EXPECT_EQ(registry.error().message, "get failed: Service Unavailable (503)");
  }
  EXPECT_EQ(services_.requests(kHost).size(), 1u);
}

}  // namespace
}  // namespace resource
