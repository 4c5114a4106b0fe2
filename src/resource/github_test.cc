#include "resource/github.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/rfc3339.h"
#include "settings.h"
#include "testing/http_test_env.h"
#include "testing/token_services.h"

namespace resource {
namespace {

using testing_support::JsonReply;
using testing_support::ReceivedRequest;
using testing_support::Reply;

constexpr const char* kApi = "api.github.com";

class CheckGitHub : public ::testing::Test {
 protected:
  CheckGitHub() : shared_(services_.ClientOptions()) {}

  CheckResult Answering(Reply reply, std::string_view token = "ghp_token1234") {
    services_.Set(kApi, [reply](const ReceivedRequest&) { return reply; });
    return CheckGitHubBearer(platform::Context::Background(), token);
  }
  static Reply WithExpiration(std::string value) {
    Reply r = JsonReply(R"({"login":"octocat","id":1})");
    r.headers.emplace_back("GitHub-Authentication-Token-Expiration", std::move(value));
    return r;
  }
  static std::string Error(const CheckResult& r) { return r.error ? r.error->message : "(no error)"; }

  testing_support::TokenServices services_;
  testing_support::ThreadClientOverride shared_;
};

TEST_F(CheckGitHub, AsksForTheTokensAccountAndReadsTheExpirationHeader) {
  const CheckResult r = Answering(WithExpiration("2027-01-15 12:00:00 +0100"), "ghp_with space");
  ASSERT_FALSE(r.error) << Error(r);
  EXPECT_EQ(r.name, "octocat");
  EXPECT_EQ(platform::FormatRfc3339Utc(r.expires), "2027-01-15T11:00:00Z");
  EXPECT_EQ(r.expires.offset_seconds, 3600);
  const ReceivedRequest request = services_.requests(kApi).at(0);
  EXPECT_EQ(request.target, "/user");
  EXPECT_EQ(request.Header("Authorization"), "Bearer ghp_with space");
  EXPECT_EQ(request.Header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(request.Header("User-Agent"), std::string(settings::kUserAgent));
}

TEST_F(CheckGitHub, RepliesGiveResultsOrErrors) {
  Reply bad_date = WithExpiration("2027-01-15T12:00:00Z");
  struct Case {
    const char* label;
    Reply reply;
    const char* error;  // null: valid with unknown expiry
  };
  const Case cases[] = {
      {"a token without expiry", JsonReply(R"({"login":"octocat"})"), nullptr},
      {"refused", JsonReply(R"({"message":"Bad credentials"})", 401), "get failed: Unauthorized (401)"},
      {"no login", JsonReply(R"({"message":"hello"})"), "GitHub reply has no login"},
      {"a login of another type", JsonReply(R"({"login":7})"), "json: login: expected string, got number"},
      {"not JSON", JsonReply("<html>"), "json: syntax error at byte 1"},
      {"a malformed expiration", bad_date,
       "GitHub-Authentication-Token-Expiration \"2027-01-15T12:00:00Z\" is not a date and time like "
       "\"2027-01-15 12:00:00 UTC\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CheckResult r = Answering(c.reply);
    if (c.error == nullptr) {
      ASSERT_FALSE(r.error) << Error(r);
      EXPECT_EQ(r.name, "octocat");
      EXPECT_TRUE(r.expires.IsZero());
    } else {
      EXPECT_EQ(Error(r), c.error);
    }
  }
}

TEST(GitHubExpiration, ReadsBothFormsStrictly) {
  struct Case {
    const char* value;
    const char* utc;  // null: refused
    int offset_seconds;
  };
  const Case cases[] = {
      {"2027-01-15 12:00:00 UTC", "2027-01-15T12:00:00Z", 0},
      {"2027-01-15 12:00:00 +0100", "2027-01-15T11:00:00Z", 3600},
      {"2027-01-15 00:30:00 -0530", "2027-01-15T06:00:00Z", -19800},
      {"2024-02-29 23:59:59 UTC", "2024-02-29T23:59:59Z", 0},
      {"2023-02-29 12:00:00 UTC", nullptr, 0},
      {"2027-01-15 24:00:00 UTC", nullptr, 0},
      {"2027-01-15 12:00:00 utc", nullptr, 0},
      {"2027-01-15 12:00:00 GMT", nullptr, 0},
      {"2027-01-15 12:00:00 +01:00", nullptr, 0},
      {"2027-01-15 12:00:00 +01", nullptr, 0},
      {"2027-01-15 12:00:00", nullptr, 0},
      {"2027-01-15 12:00 UTC", nullptr, 0},
      {"2027-1-15 12:00:00 UTC", nullptr, 0},
      {" 2027-01-15 12:00:00 UTC", nullptr, 0},
      {"2027-01-15 12:00:00 UTC ", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto got = parseGitHubExpiration(c.value);
    if (c.utc == nullptr) {
      ASSERT_FALSE(got) << platform::FormatRfc3339Utc(*got);
      EXPECT_TRUE(got.error().message.starts_with("GitHub-Authentication-Token-Expiration \"")) << got.error().message;
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(platform::FormatRfc3339Utc(*got), c.utc);
    EXPECT_EQ(got->offset_seconds, c.offset_seconds);
  }
  // An outside value is shown quoted and cut short.
  const auto hostile = parseGitHubExpiration("\x1b[2J" + std::string(200, 'x'));
  ASSERT_FALSE(hostile);
  EXPECT_EQ(hostile.error().message, "GitHub-Authentication-Token-Expiration \"\\x1b[2J" + std::string(60, 'x') +
                                         "\" is not a date and time like \"2027-01-15 12:00:00 UTC\"");
}

}  // namespace
}  // namespace resource
