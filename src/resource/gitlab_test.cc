#include "resource/gitlab.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/rfc3339.h"
#include "testing/http_test_env.h"
#include "testing/token_services.h"

namespace resource {
namespace {

using testing_support::JsonReply;
using testing_support::ReceivedRequest;
using testing_support::Reply;

constexpr const char* kTokenReply =
    R"({"id":4,"name":"deploy","revoked":false,"created_at":"2026-01-01T00:00:00.000Z","scopes":["api"],)"
    R"("user_id":2,"last_used_at":null,"active":true,"expires_at":"2027-01-15"})";

class CheckGitLab : public ::testing::Test {
 protected:
  CheckGitLab() : shared_(services_.ClientOptions()) {}

  CheckResult Check(std::string_view argument) { return CheckGitLabBearer(platform::Context::Background(), argument); }
  CheckResult Answering(std::string body, int status = 200) {
    services_.Set("gitlab.com", [body, status](const ReceivedRequest&) { return JsonReply(body, status); });
    return Check("glpat-secret-0001");
  }
  static std::string Error(const CheckResult& r) { return r.error ? r.error->message : "(no error)"; }

  testing_support::TokenServices services_;
  testing_support::ThreadClientOverride shared_;
};

TEST_F(CheckGitLab, AsksTheDefaultOrTheNamedHost) {
  struct Case {
    const char* argument;
    const char* host;  // as the stand-in is reached
    const char* name;
  };
  const Case cases[] = {
      {"glpat-secret-0001", "gitlab.com", "deploy"},
      {"glpat-secret-0001 host=GitLab.Example.test", "gitlab.example.test", "deploy"},
      {"glpat-secret-0001   host=gitlab.example.test:8443", "gitlab.example.test", "deploy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    services_.Set(c.host, [](const ReceivedRequest&) { return JsonReply(kTokenReply); });
    const CheckResult r = Check(c.argument);
    ASSERT_FALSE(r.error) << Error(r);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(platform::FormatRfc3339Utc(r.expires), "2027-01-15T00:00:00Z");
    const ReceivedRequest request = services_.requests(c.host).back();
    EXPECT_EQ(request.target, "/api/v4/personal_access_tokens/self");
    EXPECT_EQ(request.Header("Authorization"), "Bearer glpat-secret-0001");
    EXPECT_FALSE(request.Header("PRIVATE-TOKEN").has_value());
  }
}

TEST_F(CheckGitLab, RepliesGiveResultsOrErrors) {
  struct Case {
    std::string body;
    int status;
    const char* error;  // null: valid with unknown expiry
  };
  const Case cases[] = {
      {R"({"name":"deploy","revoked":false,"active":true,"expires_at":null})", 200, nullptr},
      {R"({"name":"deploy"})", 200, nullptr},
      {R"({"name":"deploy","revoked":true,"active":false,"expires_at":"2027-01-15"})", 200, "GitLab token is revoked"},
      {R"({"name":"deploy","revoked":false,"active":false,"expires_at":"2025-01-15"})", 200, "GitLab token is not active"},
      {R"({"message":"401 Unauthorized"})", 401, "get failed: Unauthorized (401)"},
      {R"({"revoked":false})", 200, "GitLab reply has no token name"},
      {R"({"name":"deploy","expires_at":""})", 200, "GitLab expires_at \"\" is not a date like \"2027-01-15\""},
      {R"({"name":"deploy","expires_at":"2027-01-15T00:00:00Z"})", 200,
       "GitLab expires_at \"2027-01-15T00:00:00Z\" is not a date like \"2027-01-15\""},
      {R"({"name":"deploy","expires_at":20270115})", 200, "json: expires_at: expected string, got number"},
      {R"({"name":"deploy","revoked":"false"})", 200, "json: revoked: expected boolean, got string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const CheckResult r = Answering(c.body, c.status);
    if (c.error == nullptr) {
      ASSERT_FALSE(r.error) << Error(r);
      EXPECT_EQ(r.name, "deploy");
      EXPECT_TRUE(r.expires.IsZero());
    } else {
      EXPECT_EQ(Error(r), c.error);
    }
  }
}

TEST(GitLabArgument, CutsTheTokenAndHostAndNeverShowsTheToken) {
  struct Case {
    const char* argument;
    const char* token;  // null: refused with `result`
    const char* result;  // the host, or the error
  };
  const Case cases[] = {
      {"glpat-abc", "glpat-abc", "gitlab.com"},
      {"", "", "gitlab.com"},
      {"glpat-abc host=gitlab.example.com", "glpat-abc", "gitlab.example.com"},
      {"glpat-abc\thost=192.0.2.7:8443", "glpat-abc", "192.0.2.7:8443"},
      {"glpat-abc host=[2001:db8::7]", "glpat-abc", "[2001:db8::7]"},
      {"glpat-abc host=[2001:db8::7]:443", "glpat-abc", "[2001:db8::7]:443"},
      {"glpat-abc host=gitlab.example.com/path", nullptr,
       "gitlab: host= takes a host name or address and an optional port: \"gitlab.example.com/path\""},
      {"glpat-abc host=user@gitlab.example.com", nullptr,
       "gitlab: host= takes a host name or address and an optional port: \"user@gitlab.example.com\""},
      {"glpat-abc host=gitlab.example.com:0", nullptr,
       "gitlab: host= takes a host name or address and an optional port: \"gitlab.example.com:0\""},
      {"glpat-abc host=gitlab.example.com:65536", nullptr,
       "gitlab: host= takes a host name or address and an optional port: \"gitlab.example.com:65536\""},
      {"glpat-abc host=gitlab.example.com:", nullptr,
       "gitlab: host= takes a host name or address and an optional port: \"gitlab.example.com:\""},
      {"glpat-abc host=2001:db8::7", nullptr,
       "gitlab: host= takes a host name or address and an optional port: \"2001:db8::7\""},
      {"glpat-abc host=[gitlab.example.com]", nullptr,
       "gitlab: host= takes a host name or address and an optional port: \"[gitlab.example.com]\""},
      {"glpat-abc host=https://gitlab.example.com", nullptr,
       "gitlab: host= takes a host name or address and an optional port: \"https://gitlab.example.com\""},
      {"glpat-abc host=", nullptr, "gitlab: after the token, only host=<host> may follow"},
      {"glpat-abc host=a host=b", nullptr, "gitlab: after the token, only host=<host> may follow"},
      {"glpat-half secret-half", nullptr, "gitlab: after the token, only host=<host> may follow"},
      {"glpat-half secret=half", nullptr, "gitlab: after the token, only host=<host> may follow"},
      {"host=gitlab.example.com", nullptr, "gitlab: no token before host="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const auto got = parseGitLabArgument(c.argument);
    if (c.token == nullptr) {
      ASSERT_FALSE(got) << got->token;
      EXPECT_EQ(got.error().message, c.result);
      EXPECT_EQ(got.error().message.find("secret"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->token, c.token);
    EXPECT_EQ(got->host, c.result);
  }
}

TEST(GitLabDate, IsTheStartOfThatDayInUtc) {
  struct Case {
    const char* value;
    const char* utc;  // null: refused
  };
  const Case cases[] = {
      {"2027-01-15", "2027-01-15T00:00:00Z"},
      {"2028-02-29", "2028-02-29T00:00:00Z"},
      {"2027-02-29", nullptr},
      {"2027-13-01", nullptr},
      {"2027-1-15", nullptr},
      {"2027-01-15 ", nullptr},
      {"+027-01-15", nullptr},
      {"2027/01/15", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto got = parseGitLabDate(c.value);
    if (c.utc == nullptr) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(platform::FormatRfc3339Utc(*got), c.utc);
    EXPECT_EQ(got->offset_seconds, 0);
  }
}

}  // namespace
}  // namespace resource
