#include "resource/gandi.h"

#include <gtest/gtest.h>

#include <ctime>

#include "settings.h"
#include "testing/http_test_env.h"
#include "testing/scoped_env.h"
#include "testing/token_services.h"

namespace resource {
namespace {

using testing_support::JsonReply;
using testing_support::ReceivedRequest;

class CheckGandi : public ::testing::Test {
 protected:
  CheckGandi() : shared_(services_.ClientOptions()) {}

  // The check's result for a reply body, with the clock read just before and after it.
  struct Timed {
    CheckResult result;
    platform::Instant before, after;
  };
  Timed Answering(std::string body, int status = 200, std::string_view token = "token") {
    services_.SetGandi([body, status](const ReceivedRequest&) { return JsonReply(body, status); });
    Timed t;
    t.before = platform::Now();
    t.result = CheckGandiBearer(platform::Context::Background(), token);
    t.after = platform::Now();
    return t;
  }
  static std::string Error(const CheckResult& r) { return r.error ? r.error->message : "(no error)"; }

  testing_support::TokenServices services_;
  testing_support::ThreadClientOverride shared_;
};

TEST_F(CheckGandi, SendsTheWholeArgumentAsTheToken) {
  Timed t = Answering(R"({"pat_name":"deploy","expires_in":60})", 200, "tok with  spaces\t");
  ASSERT_FALSE(t.result.error) << Error(t.result);
  const ReceivedRequest request = services_.gandi_requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/tokeninfo");
  EXPECT_EQ(request.Header("Host"), "id.gandi.net");
  EXPECT_EQ(request.Header("Authorization"), "Bearer tok with  spaces\t");
  EXPECT_EQ(request.Header("User-Agent"), std::string(settings::kUserAgent));
  EXPECT_EQ(t.result.name, "gandi.net token: deploy");
}

TEST_F(CheckGandi, ExpiryIsNowPlusTheRepliedSeconds) {
  struct Case {
    const char* body;
    int64_t seconds;
    const char* name;
  };
  const Case cases[] = {
      {R"({"pat_name":"a","expires_in":3600})", 3600, "a"},
      {R"({"pat_name":"a","expires_in":0})", 0, "a"},
      {R"({"pat_name":"a"})", 0, "a"},
      {R"({"pat_name":"a","expires_in":null})", 0, "a"},
      {R"({"expires_in":-90})", -90, ""},
      {R"({"expires_in":2147483647})", 2147483647, ""},
      {R"({"expires_in":-2147483648})", -2147483648LL, ""},
      {"null", 0, ""},
      {R"({"Pat_Name":"caps","EXPIRES_IN":5})", 5, "caps"},
      {R"({"pat_name":"first","expires_in":5} {"pat_name":"second")", 5, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Timed t = Answering(c.body);
    ASSERT_FALSE(t.result.error) << Error(t.result);
    EXPECT_EQ(t.result.name, std::string("gandi.net token: ") + c.name);
    EXPECT_FALSE(t.result.expires.IsZero());
    const int64_t nanos = c.seconds * platform::kNanosPerSecond;
    EXPECT_GE(t.result.expires, platform::AddNanos(t.before, nanos));
    EXPECT_LE(t.result.expires, platform::AddNanos(t.after, nanos));
  }
}

TEST_F(CheckGandi, FailuresPassTheirErrorsOn) {
  struct Case {
    const char* body;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {R"({"pat_name":"a"})", 401, "get failed: Unauthorized (401)"},
      {R"({"pat_name":"a"})", 404, "get failed: Not Found (404)"},
      {"", 200, "EOF"},
      {R"({"pat_name":"a",)", 200, "unexpected EOF"},
      {R"({"expires_in":2147483648})", 200, "json: expires_in: out of range for a 32-bit integer"},
      {R"({"expires_in":-2147483649})", 200, "json: expires_in: out of range for a 32-bit integer"},
      {R"({"expires_in":60.0})", 200, "json: expires_in: not a whole number"},
      {R"({"expires_in":6e1})", 200, "json: expires_in: not a whole number"},
      {R"({"expires_in":"60"})", 200, "json: expires_in: expected number, got string"},
      {R"({"pat_name":5})", 200, "json: pat_name: expected string, got number"},
      {"[]", 200, "json: reply: expected object, got array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Timed t = Answering(c.body, c.status);
    EXPECT_EQ(Error(t.result), c.error);
    EXPECT_EQ(t.result.name, "");
  }
}

TEST(GandiExpiry, WidensBeforeAddingAndTakesTheLocalZoneOfTheExpiry) {
  struct ReloadZone {
    ~ReloadZone() { tzset(); }  // after TZ is restored
  } reload;
  testing_support::ScopedEnv tz("TZ", "Europe/Berlin");
  tzset();
  const platform::Instant winter = platform::FromCivil({2024, 1, 15, 12, 0, 0}, 0, 3600);
  const platform::Instant summer = gandiExpiry(winter, 180 * 86400);
  EXPECT_EQ(platform::DiffNanos(summer, winter), int64_t{180} * 86400 * platform::kNanosPerSecond);
  EXPECT_EQ(summer.offset_seconds, 7200);
  const platform::Instant far = gandiExpiry(winter, INT32_MAX);
  EXPECT_EQ(platform::DiffNanos(far, winter), int64_t{INT32_MAX} * platform::kNanosPerSecond);
  const platform::Instant past = gandiExpiry(winter, INT32_MIN);
  EXPECT_EQ(platform::DiffNanos(past, winter), int64_t{INT32_MIN} * platform::kNanosPerSecond);
  EXPECT_EQ(gandiExpiry(winter, 0), winter);
}

}  // namespace
}  // namespace resource
