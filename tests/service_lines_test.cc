// Domain, GitHub and GitLab lines as a user meets them: the built programs reading a list, with the
// IANA registry, a domain registry, GitHub and GitLab answered by local stand-ins behind a CONNECT
// proxy.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/run_binary.h"
#include "testing/token_services.h"

namespace {

using testing_support::JsonReply;
using testing_support::ReceivedRequest;
using testing_support::Reply;
using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;

// Each service pairs a list of top-level domains with the base URLs that serve them. Only com and
// uk are listed, so "domain example.de" fails at the registry lookup, while nothere.com gets as
// far as the domain registry and fails there.
constexpr std::string_view kBootstrap = R"({"version":"1.0","services":[
  [["com","uk"],["https://rdap.registry.test/"]]]})";

using testing_support::Lines;

// An ASCII text as redaction shows it: asterisks, then its last four characters.
std::string Redacted(std::string_view text) {
  // The text must have at least four characters, because the subtraction is unsigned. The space
  // before a token counts too: " ghp_refused_secret_WXYZ" has 24 characters and becomes 20
  // asterisks and "WXYZ".
  return std::string(text.size() - 4, '*') + std::string(text.substr(text.size() - 4));
}

// The stand-ins: a registry that knows example.co.uk and the domains d<N>.com, GitHub and GitLab
// that know one token each by its Authorization header.
class ServiceLines : public ::testing::Test {
 protected:
  ServiceLines() {
    services_.Set("data.iana.org", [](const ReceivedRequest&) { return JsonReply(std::string(kBootstrap)); });
    services_.Set("rdap.registry.test", [](const ReceivedRequest& r) {
      if (r.target == "/domain/example.co.uk" || r.target.starts_with("/domain/d")) {
        return JsonReply(R"({"objectClassName":"domain","events":[)"
                         R"({"eventAction":"expiration","eventDate":"2031-08-13T04:00:00Z"}]})");
      }
      return JsonReply(R"({"errorCode":404})", 404);
    });
    services_.Set("api.github.com", [](const ReceivedRequest& r) {
      // A request without the header compares unequal as well and gets the 401.
      if (r.Header("Authorization") != "Bearer ghp_dated_token_0001") return JsonReply("{}", 401);
      Reply reply = JsonReply(R"({"login":"octocat"})");
      // GitHub gives the expiry in a response header, not in the JSON body, which supplies only
      // the reported name.
      reply.headers.emplace_back("GitHub-Authentication-Token-Expiration", "2030-01-15 12:00:00 UTC");
      return reply;
    });
    // One handler serves both GitLab hosts and tells the cases apart by token: a null expires_at
    // means an unknown expiry, the dated reply has no "active" field and must still count as
    // valid, and any other token is answered as revoked in the body.
    const auto gitlab = [](const ReceivedRequest& r) {
      const std::string auth = r.Header("Authorization").value_or("");
      if (auth == "Bearer glpat-open-token-0002") return JsonReply(R"({"name":"ci","active":true,"expires_at":null})");
      if (auth == "Bearer glpat-named-token-0003") return JsonReply(R"({"name":"deploy","expires_at":"2032-03-01"})");
      return JsonReply(R"({"name":"old","revoked":true,"active":false})");
    };
    services_.Set("gitlab.com", gitlab);
    services_.Set("gitlab.example.test", gitlab);
    // The tests name the list by the relative path "list.txt", which is also the prefix expected
    // in the report, so the run has to start in the directory the list is written to.
    options_.cwd = services_.dir().path();
    options_.env = services_.Env();
  }

  // GoogleTest builds a new fixture for each test, so the request counts checked below belong to
  // one test alone.
  testing_support::TokenServices services_;
  testing_support::RunOptions options_;
};

TEST_F(ServiceLines, MixedListGivesOneSortedReportAndRedactedFailures) {
  services_.dir().Write("list.txt",
                        "domain www.example.co.uk\n"                                  // 1: 2031
                        "github:bearer ghp_dated_token_0001\n"                        // 2: 2030
                        "gitlab:bearer glpat-open-token-0002\n"                       // 3: unknown
                        "gitlab:bearer glpat-named-token-0003 host=gitlab.example.test\n"  // 4: 2032
                        "github:bearer ghp_refused_secret_WXYZ\n"                     // 5: 401
                        "gitlab:bearer glpat-revoked-secret-9876\n"                   // 6: revoked
                        "domain example.de\n"                                         // 7: no service
                        "domain nothere.com\n");                                      // 8: 404
  const auto r = RunLapsewatch({"-input", "list.txt"}, options_);
  EXPECT_EQ(r.exit_status, 0);
  const std::vector<std::string> report = Lines(r.out);
  // Four of the eight lines succeed. This has to be an ASSERT, as the checks below index the
  // report.
  ASSERT_EQ(report.size(), 4u) << r.out << r.err;
  EXPECT_TRUE(report[0].starts_with("list.txt:2   2030-01-15 octocat, expires ")) << report[0];
  EXPECT_TRUE(report[1].starts_with("list.txt:1   2031-08-13 example.co.uk, expires ")) << report[1];
  EXPECT_TRUE(report[2].starts_with("list.txt:4   2032-03-01 deploy, expires ")) << report[2];
  // An unknown expiry is printed as 0001-01-01 yet sorted last, after 2032, so the order does not
  // follow the printed date.
  EXPECT_EQ(report[3], "list.txt:3   0001-01-01 ci, valid with unknown expiry");

  // Comparing the whole log also proves that there are no further errors and that they come in
  // line order. Domain lines are quoted in full; only token lines are redacted.
  EXPECT_EQ(Lines(StripLogTimes(r.err)),
            (std::vector<std::string>{
                "ERROR: [line 5] \"github:bearer" + Redacted(" ghp_refused_secret_WXYZ") +
                    "\": get failed: Unauthorized (401)",
                "ERROR: [line 6] \"gitlab:bearer" + Redacted(" glpat-revoked-secret-9876") +
                    "\": GitLab token is revoked",
                "ERROR: [line 7] \"domain example.de\": domain: no RDAP service for .de in the IANA registry",
                "ERROR: [line 8] \"domain nothere.com\": domain: nothere.com is not registered (404)",
            }));
  // The fragments avoid the last four characters of each token, which redaction leaves visible.
  // Tokens of successful lines are included, since they must not show up either.
  for (const char* secret : {"ghp_dated", "glpat-open", "glpat-named", "refused_secret", "revoked-secret"}) {
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(services_.requests("data.iana.org").size(), 1u);
}

TEST_F(ServiceLines, AListWithoutDomainLinesNeverAsksForTheRegistry) {
  services_.dir().Write("list.txt", "github:bearer ghp_dated_token_0001\n");
  const auto r = RunLapsewatch({"-input", "list.txt"}, options_);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Lines(r.out).size(), 1u) << r.err;
  EXPECT_TRUE(services_.requests("data.iana.org").empty());
}

// Twelve domains with "-j 4" give more lines than workers, so a fetch per worker or per line would
// show up as a count above one.
TEST_F(ServiceLines, WorkersOfACompanionShareOneRegistryFetch) {
  std::string list;
  for (int i = 0; i < 12; ++i) list += "domain d" + std::to_string(i) + ".com\n";
  services_.dir().Write("list.txt", list);
  const auto r = testing_support::RunProgram({LAPSEWATCH_CHECK_BINARY, "-j", "4", "-input", "list.txt"}, options_);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  // All twelve domains expire at the same instant, so the check does not fix which of them is
  // named.
  EXPECT_TRUE(r.out.starts_with("LAPSEWATCH OK - d")) << r.out;
  // One request per domain shows that no line was skipped, which gives the single registry fetch
  // below its meaning.
  EXPECT_EQ(services_.requests("rdap.registry.test").size(), 12u);
  EXPECT_EQ(services_.requests("data.iana.org").size(), 1u);
}

}  // namespace
