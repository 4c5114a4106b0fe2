#include "resource/cloudflare.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/base/rfc3339.h"
#include "settings.h"
#include "testing/http_test_env.h"
#include "testing/token_services.h"

namespace resource {
namespace {

using namespace std::chrono_literals;
using testing_support::JsonReply;
using testing_support::ReceivedRequest;
using testing_support::Reply;

// The smallest reply that passes the check. It has no expires_on, so the expiry of the result is
// unknown.
constexpr std::string_view kActive = R"({"success":true,"result":{"status":"active"}})";

// Gives each test its own services and a client override built from their options. A handler has
// to be installed before the check runs, and the requests received can be read back afterwards.
class CheckCloudflare : public ::testing::Test {
 protected:
  CheckCloudflare() : shared_(services_.ClientOptions()) {}

  CheckResult Check(std::string_view argument) {
    return CheckCloudflareBearer(platform::Context::Background(), argument);
  }
  CheckResult Answering(Reply reply, std::string_view argument = "token-1234") {
    // The handler keeps its own copy of the reply, because it stays installed after this function
    // has returned.
    services_.SetCloudflare([reply](const ReceivedRequest&) { return reply; });
    return Check(argument);
  }
  static std::string Error(const CheckResult& r) { return r.error ? r.error->message : "(no error)"; }

  testing_support::TokenServices services_;
  // Declared after services_, whose options it is built from: members are constructed in order of
  // declaration and destroyed in reverse, so the override goes away before the services do.
  testing_support::ThreadClientOverride shared_;
};

TEST_F(CheckCloudflare, CutsTheArgumentAtItsFirstSpaceOnly) {
  struct Case {
    std::string argument;
    std::string target;
    std::string authorization;
  };
  // "acc  tok" has two spaces: the first one cuts, the second stays as the start of the token and
  // shows up as two spaces after "Bearer". A tab does not cut, so "acc\ttok" is a token alone and
  // uses the user URL. An empty argument is still sent, with an empty token.
  const Case cases[] = {
      {"tok", "/client/v4/user/tokens/verify", "Bearer tok"},
      {"acc tok", "/client/v4/accounts/acc/tokens/verify", "Bearer tok"},
      {"acc  tok", "/client/v4/accounts/acc/tokens/verify", "Bearer  tok"},
      {"acc tok more", "/client/v4/accounts/acc/tokens/verify", "Bearer tok more"},
      {"acc\ttok", "/client/v4/user/tokens/verify", "Bearer acc\ttok"},
      {"acc tok ", "/client/v4/accounts/acc/tokens/verify", "Bearer tok "},
      {"", "/client/v4/user/tokens/verify", "Bearer "},
  };
  services_.SetCloudflare([](const ReceivedRequest&) { return JsonReply(std::string(kActive)); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    CheckResult r = Check(c.argument);
    ASSERT_FALSE(r.error) << Error(r);
    // Requests pile up over the cases, so the last one belongs to the check just made.
    const ReceivedRequest request = services_.cloudflare_requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.Header("Host"), "api.cloudflare.com");
    EXPECT_EQ(request.Header("Authorization"), c.authorization);
    EXPECT_EQ(request.Header("User-Agent"), std::string(settings::kUserAgent));
    // The Authorization header comes after the User-Agent.
    size_t user_agent = 0, authorization = 0;
    // Both positions start at 0. If the Authorization header were missing its position would stay
    // 0, and the strict comparison below would fail.
    for (size_t i = 0; i < request.headers.size(); ++i) {
      if (request.headers[i].first == "User-Agent") user_agent = i;
      if (request.headers[i].first == "Authorization") authorization = i;
    }
    EXPECT_LT(user_agent, authorization);
  }
}

TEST_F(CheckCloudflare, TurnsRepliesIntoResults) {
  struct Case {
    const char* label;
    Reply reply;
    std::string error;  // empty: success
  };
  // An error status wins over the body, even one that reads as active. A null body leaves the
  // record at its defaults and so counts as not successful, while a missing result passes that
  // test and fails on the empty status. An empty body and one cut off in the middle give different
  // errors. Keys match in any case, and text after the first JSON value is ignored.
  const Case cases[] = {
      {"401", JsonReply(std::string(kActive), 401), "get failed: Unauthorized (401)"},
      {"404", JsonReply(std::string(kActive), 404), "get failed: Not Found (404)"},
      {"success false", JsonReply(R"({"success":false,"result":{"status":"active"}})"), "Cloudflare API verify failed"},
      {"success missing", JsonReply(R"({"result":{"status":"active"}})"), "Cloudflare API verify failed"},
      {"success null", JsonReply(R"({"success":null,"result":{"status":"active"}})"), "Cloudflare API verify failed"},
      {"null body", JsonReply("null"), "Cloudflare API verify failed"},
      {"status case", JsonReply(R"({"success":true,"result":{"status":"Active"}})"),
       "Cloudflare token is not active: Active"},
      {"status space", JsonReply(R"({"success":true,"result":{"status":"active "}})"),
       "Cloudflare token is not active: active "},
      {"status disabled", JsonReply(R"({"success":true,"result":{"status":"disabled"}})"),
       "Cloudflare token is not active: disabled"},
      {"status is no format", JsonReply(R"({"success":true,"result":{"status":"%s %d %%"}})"),
       "Cloudflare token is not active: %s %d %%"},
      {"no result", JsonReply(R"({"success":true})"), "Cloudflare token is not active: "},
      {"empty body", JsonReply(""), "EOF"},
      {"broken body", JsonReply(R"({"success":true,"result":{"sta)"), "unexpected EOF"},
      {"wrong type", JsonReply(R"({"success":"true"})"), "json: success: expected boolean, got string"},
      {"empty expires_on", JsonReply(R"({"success":true,"result":{"status":"active","expires_on":""}})"),
       "json: expires_on: not an RFC 3339 date-time"},
      {"bad expires_on", JsonReply(R"({"success":true,"result":{"status":"active","expires_on":"2030-01-01"}})"),
       "json: expires_on: not an RFC 3339 date-time"},
      {"capitalised keys", JsonReply(R"({"SUCCESS":true,"Result":{"Status":"active"}})"), ""},
      {"trailing text", JsonReply(std::string(kActive) + " and then {some more"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CheckResult r = Answering(c.reply);
    // The default token "token-1234" has ten characters: six are masked and the last four shown. A
    // failed check must leave the name empty.
    if (c.error.empty()) {
      ASSERT_FALSE(r.error) << Error(r);
      EXPECT_EQ(r.name, "cloudflare token: ******1234");
      EXPECT_TRUE(r.expires.IsZero());
    } else {
      EXPECT_EQ(Error(r), c.error);
      EXPECT_EQ(r.name, "");
    }
  }
}

TEST_F(CheckCloudflare, ExpiryKeepsTheRepliedOffset) {
  CheckResult r = Answering(JsonReply(
      R"({"success":true,"result":{"status":"active","expires_on":"2030-05-31T23:30:00.25-01:00"}})"));
  ASSERT_FALSE(r.error) << Error(r);
  // 23:30 at one hour behind UTC is 00:30 UTC on the next day. Instants compare by moment, so this
  // would hold with any offset; the two checks after it show that the offset is kept and that the
  // date is printed in it, as 31 May and not 1 June.
  EXPECT_EQ(r.expires, *platform::ParseRfc3339("2030-06-01T00:30:00.25Z"));
  EXPECT_EQ(r.expires.offset_seconds, -3600);
  EXPECT_EQ(platform::FormatDate(r.expires), "2030-05-31");

  // An explicit null and a missing field mean the same: an active token with unknown expiry, not
  // an error.
  for (const char* absent : {R"({"success":true,"result":{"status":"active","expires_on":null}})",
                             R"({"success":true,"result":{"status":"active"}})"}) {
    r = Answering(JsonReply(absent));
    ASSERT_FALSE(r.error) << Error(r);
    EXPECT_TRUE(r.expires.IsZero()) << absent;
  }
}

TEST_F(CheckCloudflare, NameShowsTheTokenRedactedAndNeverTheAccount) {
  services_.SetCloudflare([](const ReceivedRequest&) { return JsonReply(std::string(kActive)); });
  EXPECT_EQ(Check("abcdefgh").name, "cloudflare token: ****efgh");
  EXPECT_EQ(Check("account-id abcdefgh").name, "cloudflare token: ****efgh");
  // A token of fewer than four characters is masked entirely, as showing its last four would
  // reveal all of it.
  EXPECT_EQ(Check("acc abc").name, "cloudflare token: ***");
  // The token begins with the second space. It has six characters in seven bytes, so two are
  // masked and four shown: masking counts characters and does not split the two-byte one.
  EXPECT_EQ(Check("acc  tok\xC3\xA9n").name, "cloudflare token: **ok\xC3\xA9n");
}

TEST_F(CheckCloudflare, TokensThatWouldBreakTheHeaderAreNeverSent) {
  services_.SetCloudflare([](const ReceivedRequest&) { return JsonReply(std::string(kActive)); });
  // The third token needs its length of 8 spelled out, since a plain literal would end at the zero
  // byte.
  for (std::string token : {std::string("secret\r\nX-Injected: 1"), std::string("secret\nx"),
                            std::string("secret\0x", 8)}) {
    CheckResult r = Check("acc " + token);
    ASSERT_TRUE(r.error);
    // The error may say that the header is bad but must not quote it, as error texts are shown to
    // users.
    EXPECT_EQ(r.error->message.find("secret"), std::string::npos) << r.error->message;
  }
  // The refusal has to come before sending: not one of the three tokens may have reached the
  // service.
  EXPECT_TRUE(services_.cloudflare_requests().empty());
}

TEST_F(CheckCloudflare, FirstValueEndsTheReadingOfAServerThatKeepsSending) {
  // The value arrives quickly; the rest would take far longer than the request deadline.
  Reply reply = JsonReply(std::string(kActive) + std::string(4000, ' '));
  // 4000 spaces at 2 ms each take about 8 seconds, far above the 3 seconds allowed below, while
  // the JSON value itself is complete after about 0.1 seconds.
  reply.byte_interval = 2ms;
  services_.SetCloudflare([reply](const ReceivedRequest&) { return reply; });
  const auto start = std::chrono::steady_clock::now();
  CheckResult r = Check("tok");
  ASSERT_FALSE(r.error) << Error(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(CheckCloudflare, AReplyStillArrivingAtTheDeadlineFailsWithTheReadingError) {
  // The closing brace of the outer object comes after 400 spaces, about 8 seconds at 20 ms each.
  // The value therefore stays incomplete until the deadline strikes, unlike in the test before.
  Reply reply = JsonReply(std::string(R"({"success":true,"result":{"status":"active"})") + std::string(400, ' ') + "}");
  reply.byte_interval = 20ms;
  services_.SetCloudflare([reply](const ReceivedRequest&) { return reply; });
  CheckResult r = Check("tok");
  EXPECT_EQ(Error(r), "context deadline exceeded");
}

TEST_F(CheckCloudflare, RedirectsCarryTheTokenOnlyWithinTheApiHost) {
  services_.SetCloudflare([](const ReceivedRequest&) {
    Reply r = JsonReply("", 302);
    // The redirect leads to another service's host, where the credential must not follow.
    r.headers.emplace_back("Location", std::string(settings::kGandiIdBase) + "/elsewhere");
    return r;
  });
  services_.SetGandi([](const ReceivedRequest&) { return JsonReply(std::string(kActive)); });
  CheckResult r = Check("acc tok");
  // The redirect itself is followed and the reply found there is accepted, so the check succeeds
  // although the token was not sent on.
  ASSERT_FALSE(r.error) << Error(r);
  ASSERT_EQ(services_.gandi_requests().size(), 1u);
  EXPECT_EQ(services_.gandi_requests()[0].target, "/elsewhere");
  EXPECT_FALSE(services_.gandi_requests()[0].Header("Authorization").has_value());
}

TEST(CloudflareReply, DecodesTheFieldsTheCheckReads) {
  auto once = [](std::string body) {
    // The flag is shared through a pointer, so copies of the reader agree on whether the body was
    // given; it also lets the lambda, whose call operator is const, change it.
    auto given = std::make_shared<bool>(false);
    return [body, given]() -> platform::Result<std::string> {
      // An empty chunk tells the decoder that the body has ended.
      if (*given) return std::string();
      *given = true;
      return body;
    };
  };
  // The keys errors and id are not among the fields asked for and must be skipped without an
  // error.
  auto reply = decodeCloudflareBearer(
      once(R"({"errors":[],"success":true,"result":{"id":"x","status":"active","expires_on":"2030-01-02T03:04:05Z"}})"));
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_TRUE(reply->Success);
  EXPECT_EQ(reply->Result.Status, "active");
  EXPECT_EQ(reply->Result.ExpiresOn, platform::ParseRfc3339("2030-01-02T03:04:05Z").value());
  EXPECT_EQ(cloudflareVerifyUrl(cutCloudflareArgument("a b")),
            std::string(settings::kCloudflareApiBase) + "/client/v4/accounts/a/tokens/verify");
}

}  // namespace
}  // namespace resource
