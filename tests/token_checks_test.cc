// The token checks as a user meets them: the built program reading a list, with the Cloudflare
// API and the Gandi identity service answered by local stand-ins behind a CONNECT proxy.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/cert_factory.h"
#include "testing/run_binary.h"
#include "testing/token_services.h"

namespace {

using testing_support::JsonReply;
using testing_support::ReceivedRequest;
using testing_support::RunLapsewatch;
using testing_support::StripLogTimes;

using testing_support::Lines;

// An ASCII text as redaction shows it: asterisks, then its last four characters.
std::string Redacted(std::string_view text) {
  // The text must have at least four characters, because the subtraction is unsigned.
  // "cf-dated-token-0001" has 19 characters and becomes 15 asterisks and "0001".
  return std::string(text.size() - 4, '*') + std::string(text.substr(text.size() - 4));
}

TEST(TokenChecks, MixedListGivesOneSortedReportAndRedactedFailures) {
  testing_support::TokenServices services;
  services.SetCloudflare([](const ReceivedRequest& r) {
    // The list writes "acct" before two of these tokens, but the header is matched without it:
    // only the last word is expected as the bearer token.
    const std::string auth = r.Header("Authorization").value_or("");
    if (auth == "Bearer cf-dated-token-0001") {
      // In UTC this instant is 2030-06-01 00:30, but the report is expected to show 2030-05-31,
      // the date in the offset the service gave.
      return JsonReply(R"({"success":true,"result":{"status":"active","expires_on":"2030-05-31T23:30:00-01:00"}})");
    }
    if (auth == "Bearer cf-open-token-0002") return JsonReply(R"({"success":true,"result":{"status":"active"}})");
    // The reply says success, so this line can fail only by its status field.
    if (auth == "Bearer cf-disabled-token-0003") {
      return JsonReply(R"({"success":true,"result":{"status":"disabled"}})");
    }
    return JsonReply(R"({"success":false})", 401);
  });
  services.SetGandi([](const ReceivedRequest& r) {
    // Unlike the Cloudflare lines, everything after the keyword is the token here, spaces
    // included.
    if (r.Header("Authorization") == "Bearer gandi token 0004") {
      return JsonReply(R"({"pat_name":"deploy","expires_in":3600})");
    }
    // A 200 with an empty body makes the failure one of reading the JSON, logged as "EOF", not one
    // of the HTTP status.
    return JsonReply("", 200);
  });
  testing_support::CertOptions cert_options;
  cert_options.common_names = {"far.example"};
  cert_options.not_after = "20991231235959Z";
  const auto cert = testing_support::MakeCert(cert_options);
  services.dir().Write("far.pem", cert.pem);
  services.dir().Write("list.txt",
                       "cloudflare:bearer cf-open-token-0002\n"           // 1: unknown expiry
                       "certificate far.pem\n"                            // 2: 2099
                       "cloudflare:bearer acct cf-dated-token-0001\n"     // 3: 2030
                       "# comment\n"
                       "gandi.net:bearer gandi token 0004\n"              // 5: in an hour
                       "cloudflare:bearer cf-rejected-secret-WXYZ\n"      // 6: 401
                       "cloudflare:bearer acct cf-disabled-token-0003\n"  // 7: not active
                       "gandi.net:bearer gandi-secret-9876\n");           // 8: empty body
  testing_support::RunOptions options;
  options.cwd = services.dir().path();
  options.env = services.Env();
  const auto r = RunLapsewatch({"-input", "list.txt"}, options);
  EXPECT_EQ(r.exit_status, 0);

  const std::vector<std::string> report = Lines(r.out);
  ASSERT_EQ(report.size(), 4u) << r.out << r.err;
  EXPECT_TRUE(report[0].starts_with("list.txt:5   ")) << report[0];
  // The reply grants 3600 seconds, and a moment has passed by the time the report is printed, so
  // the rest is cut to 59 whole minutes. The date is not checked because an hour from now may be
  // tomorrow.
  EXPECT_TRUE(report[0].ends_with(" gandi.net token: deploy, expires 59 minutes from now")) << report[0];
  EXPECT_TRUE(report[1].starts_with("list.txt:3   2030-05-31 cloudflare token: " + Redacted("cf-dated-token-0001") +
                                    ", expires ")) << report[1];
  EXPECT_TRUE(report[2].starts_with("list.txt:2   2099-12-31 far.example, expires ")) << report[2];
  EXPECT_EQ(report[3], "list.txt:1   0001-01-01 cloudflare token: " + Redacted("cf-open-token-0002") +
                           ", valid with unknown expiry");

  const std::vector<std::string> log = Lines(StripLogTimes(r.err));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "ERROR: [line 6] \"cloudflare:bearer" + Redacted(" cf-rejected-secret-WXYZ") +
                         "\": get failed: Unauthorized (401)",
                     "ERROR: [line 7] \"cloudflare:bearer" + Redacted(" acct cf-disabled-token-0003") +
                         "\": Cloudflare token is not active: disabled",
                     "ERROR: [line 8] \"gandi.net:bearer" + Redacted(" gandi-secret-9876") + "\": EOF",
                 }));
  // None of the fragments reaches into the last four characters, which redaction leaves visible.
  for (const char* secret : {"cf-rejected", "cf-disabled", "gandi-secret", "cf-open", "cf-dated"}) {
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
  }
}

TEST(TokenChecks, GandiLifetimesReadAsRelativePhrases) {
  struct Case {
    // The values lie off the unit boundaries because some time passes before printing and the
    // phrase cuts to whole units: 31 becomes 30 seconds, 5400 (1.5 hours) 1 hour, 907200 (10.5
    // days) 1 week, and 33696000 (390 days) 1 year. A negative value has already expired.
    int seconds;
    const char* status;
  };
  // Sorted by expiry, as the report prints them.
  const Case cases[] = {
      {-90, "expired 1 minute ago"},         {31, "expires 30 seconds from now"},
      {90, "expires 1 minute from now"},     {3030, "expires 50 minutes from now"},
      {5400, "expires 1 hour from now"},     {45000, "expires 12 hours from now"},
      {907200, "expires 1 week from now"},   {33696000, "expires 1 year from now"},
  };
  testing_support::TokenServices services;
  services.SetGandi([](const ReceivedRequest& r) {
    // Dropping the 7 characters of "Bearer " leaves the number: "Bearer 3030" gives the name
    // "t3030" and expires_in 3030. The name ties each report line to its case.
    const std::string seconds = r.Header("Authorization").value_or("Bearer 0").substr(7);
    return JsonReply(R"({"pat_name":"t)" + seconds + R"(","expires_in":)" + seconds + "}");
  });
  std::string list;
  for (const Case& c : cases) list += "gandi.net:bearer " + std::to_string(c.seconds) + "\n";
  testing_support::RunOptions options;
  options.stdin_data = list;
  options.env = services.Env();
  // "-input -" reads the list from standard input, so no list file is needed.
  const auto r = RunLapsewatch({"-input", "-"}, options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> report = Lines(r.out);
  // The loop pairs report line and case by index, which needs equal counts and the cases in order
  // of expiry.
  ASSERT_EQ(report.size(), std::size(cases)) << r.out;
  for (size_t i = 0; i < report.size(); ++i) {
    // Only the end of the line is compared, as the date before it depends on when the test runs.
    const std::string tail =
        " gandi.net token: t" + std::to_string(cases[i].seconds) + ", " + cases[i].status;
    EXPECT_TRUE(report[i].ends_with(tail)) << report[i] << " does not end with" << tail;
  }
}

}  // namespace
