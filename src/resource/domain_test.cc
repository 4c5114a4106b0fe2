/*
 * Runs the domain check against scripted replies for three hosts (bootstrap registry, registry and
 * registrar) and looks at both the result and the requests the hosts received. The fixture
 * installs the bootstrap reply, and a test sets the other hosts' handlers before the check that
 * reaches them. The last test calls the Retry-After formatter directly, without the fixture.
 */
#include "resource/domain.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/rfc3339.h"
#include "settings.h"
#include "testing/hostile_replies.h"
#include "testing/http_test_env.h"
#include "testing/token_services.h"

namespace resource {
namespace {

using testing_support::JsonReply;
using testing_support::ReceivedRequest;
using testing_support::Reply;

#if defined(__SANITIZE_ADDRESS__)
// Lets the table of replies below accept a deadline error for its two endless bodies.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr const char* kIana = "data.iana.org";
constexpr const char* kRegistry = "rdap.registry.test";
constexpr const char* kRegistrar = "rdap.registrar.test";

// Lists an http base before the https one, while the tests expect the https one to be asked. The
// top-level domain "de" is absent, which the test for a missing service relies on.
constexpr std::string_view kBootstrap = R"({"version":"1.0","services":[
  [["com","uk","xn--p1ai"],["http://rdap.registry.test/rdap/","https://rdap.registry.test/rdap/"]]]})";

// Takes the events as JSON objects separated by commas, without the brackets. The ldhName is "x"
// whatever domain is asked about, so a result with the right name has it from the question, not
// from the reply.
std::string DomainObject(std::string_view events) {
  return R"({"rdapConformance":["rdap_level_0"],"objectClassName":"domain","ldhName":"x","events":[)" +
         std::string(events) + "]}";
}

// The registration event comes first, so taking the date of the first event would give 1995 and
// fail the tests.
const std::string kExpiring =
    DomainObject(R"({"eventAction":"registration","eventDate":"1995-08-14T04:00:00Z"},)"
                 R"({"eventAction":"expiration","eventDate":"2027-08-13T04:00:00Z"})");

class CheckDomainTest : public ::testing::Test {
 protected:
  CheckDomainTest() : shared_(services_.ClientOptions()) {
    services_.Set(kIana, [](const ReceivedRequest&) { return JsonReply(std::string(kBootstrap)); });
  }

  CheckResult Check(std::string_view argument) {
    return checkDomain(platform::Context::Background(), argument, bootstrap_);
  }
  // The handler holds its own copy of the reply, as it is called after the lambda is stored.
  // Calling this again, as the table of replies does, puts the next reply in place of the last.
  CheckResult Answering(Reply reply, std::string_view argument = "example.com") {
    services_.Set(kRegistry, [reply](const ReceivedRequest&) { return reply; });
    return Check(argument);
  }
  // Stands in a text for a missing error, so that comparing a success with an expected message
  // fails readably instead of dereferencing an empty optional.
  static std::string Error(const CheckResult& r) { return r.error ? r.error->message : "(no error)"; }

  // Has to come before shared_, which is built from its client options; it is then also destroyed
  // after it.
  testing_support::TokenServices services_;
  testing_support::ThreadClientOverride shared_;
  // A member rather than the process's shared source, so what one test fetched, or failed to
  // fetch, does not carry over into the next.
  RdapBootstrapSource bootstrap_{std::string(settings::kRdapBootstrapUrl)};
};

TEST_F(CheckDomainTest, AsksTheRegistryAboutTheRegistrableDomainByItsALabels) {
  services_.Set(kRegistry, [](const ReceivedRequest&) { return JsonReply(kExpiring); });
  struct Case {
    const char* argument;
    const char* asked;
  };
  // These cover a public suffix of two labels, capitals with a trailing dot, a label outside ASCII
  // and a top-level domain outside ASCII. The last finds its service only through the A-label
  // "xn--p1ai" in the bootstrap reply.
  const Case cases[] = {
      {"www.example.co.uk", "example.co.uk"},
      {"Shop.Example.COM.", "example.com"},
      {"www.bücher.com", "xn--bcher-kva.com"},
      {"пример.рф", "xn--e1afmkfd.xn--p1ai"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const CheckResult r = Check(c.argument);
    ASSERT_FALSE(r.error) << Error(r);
    EXPECT_EQ(r.name, c.asked);
    EXPECT_EQ(platform::FormatRfc3339Utc(r.expires), "2027-08-13T04:00:00Z");
    // The requests pile up over the cases, so the newest is the one this case sent.
    const ReceivedRequest request = services_.requests(kRegistry).back();
    EXPECT_EQ(request.target, std::string("/rdap/domain/") + c.asked);
    EXPECT_EQ(request.Header("Accept"), "application/rdap+json");
    EXPECT_EQ(request.Header("User-Agent"), std::string(settings::kUserAgent));
  }
  // One bootstrap registry for every line.
  const auto iana = services_.requests(kIana);
  // Four checks have run by now, yet only the first may have fetched the registry. The count is
  // asserted because the next line reads the first element.
  ASSERT_EQ(iana.size(), 1u);
  EXPECT_EQ(iana[0].target, "/rdap/dns.json");
}

TEST_F(CheckDomainTest, TheRegistrysAnswerGivesTheResult) {
  // Events with long texts: the reply grows past the bound quickly even where parsing is slow
  // (a sanitizer build on a busy machine), long before the client's deadline.
  std::string events;
  while (events.size() < 64 * 1024) events += R"({"eventAction":")" + std::string(16 * 1024, 'x') + R"("},)";
  Reply rate_limited = JsonReply(R"({"errorCode":429})", 429);
  rate_limited.headers.emplace_back("Retry-After", "120");
  Reply rate_limited_until = JsonReply("", 429);
  rate_limited_until.headers.emplace_back("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT");
  // The value holds a terminal escape sequence. The expected message ends after "(429)", so none
  // of it may reach the user.
  Reply rate_limited_garbage = JsonReply("", 429);
  rate_limited_garbage.headers.emplace_back("Retry-After", "soon\x1b[31m");
  using enum platform::ErrorKind;
  struct Case {
    const char* label;
    Reply reply;
    const char* error;  // null: valid with unknown expiry
    platform::ErrorKind kind = kOther;
  };
  // The two endless replies meet different bounds. Endless events, each with a text of only 16
  // KiB, run into the 16 MiB limit on the body (kTooLarge), while a single endless text reaches
  // the 8 MiB limit on a text first and counts as a protocol error.
  const Case cases[] = {
      {"no expiration event", JsonReply(DomainObject(R"({"eventAction":"registration","eventDate":"2001-01-01T00:00:00Z"})")),
       nullptr},
      {"not registered", JsonReply(R"({"errorCode":404,"title":"Not Found"})", 404),
       "domain: example.com is not registered (404)", kNotFound},
      {"rate limited", rate_limited, "domain: rate limited by the registry (429), retry after 120 s", kRejected},
      {"rate limited until a date", rate_limited_until,
       "domain: rate limited by the registry (429), retry after Wed, 21 Oct 2026 07:28:00 GMT", kRejected},
      {"rate limited, no usable wait", rate_limited_garbage, "domain: rate limited by the registry (429)", kRejected},
      {"server error", JsonReply("", 503), "domain: get failed: Service Unavailable (503)", kRejected},
      {"an HTML page", JsonReply("<html><body>maintenance</body></html>"),
       "domain: the registry's reply is not RDAP JSON: json: syntax error at byte 1", kProtocol},
      {"another object", JsonReply(R"({"objectClassName":"entity"})"),
       "domain: the registry's reply is not an RDAP domain object: no objectClassName \"domain\"", kProtocol},
      {"endless", testing_support::EndlessBody(R"({"objectClassName":"domain","events":[)", events),
       "domain: Get \"https://rdap.registry.test/rdap/domain/example.com\": response body larger than 16 MiB",
       kTooLarge},
      {"endless text", testing_support::EndlessBody(R"({"objectClassName":")", std::string(4096, 'd')),
       "domain: the registry's reply is not RDAP JSON: json: text longer than 8 MiB", kProtocol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CheckResult r = Answering(c.reply);
    // A reply without an expiration event is a success, with the zero instant standing for the
    // unknown expiry.
    if (c.error == nullptr) {
      ASSERT_FALSE(r.error) << Error(r);
      EXPECT_EQ(r.name, "example.com");
      EXPECT_TRUE(r.expires.IsZero());
    } else if (kSanitized && r.error && r.error->kind == kDeadline &&
               (c.kind == kTooLarge || std::string_view(c.label) == "endless text")) {
      // Reading 8 or 16 MiB of JSON takes an AddressSanitizer build about 1.5 s of processor
      // time; on a machine busy with builds that may pass the request's 5 s first. Bounded still.
    } else {
      EXPECT_EQ(Error(r), c.error);
      // When an error is wanted but none came, the kind falls back to kOther instead of
      // dereferencing nothing; the message comparison above fails in that case.
      EXPECT_EQ(r.error ? r.error->kind : kOther, c.kind);
    }
  }
}

TEST_F(CheckDomainTest, FollowsTheRegistryToTheRegistrar) {
  services_.Set(kRegistry, [](const ReceivedRequest& r) {
    Reply reply = JsonReply("", 302);
    // Cuts the five characters of "/rdap" off the target, so "/rdap/domain/example.com" is sent on
    // to "/v1/domain/example.com".
    reply.headers.emplace_back("Location", "https://rdap.registrar.test/v1" + r.target.substr(5));
    return reply;
  });
  services_.Set(kRegistrar, [](const ReceivedRequest&) { return JsonReply(kExpiring); });
  const CheckResult r = Check("example.com");
  ASSERT_FALSE(r.error) << Error(r);
  EXPECT_EQ(platform::FormatRfc3339Utc(r.expires), "2027-08-13T04:00:00Z");
  const auto asked = services_.requests(kRegistrar);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, "/v1/domain/example.com");
  // The Accept header has to survive the redirect to another host.
  EXPECT_EQ(asked[0].Header("Accept"), "application/rdap+json");
}

TEST_F(CheckDomainTest, ANameOrTopLevelDomainWithoutServiceAsksNoRegistry) {
  // The registry would answer if asked, so the final check on its requests is what shows that it
  // was not.
  services_.Set(kRegistry, [](const ReceivedRequest&) { return JsonReply(kExpiring); });
  const CheckResult suffix = Check("co.uk");
  EXPECT_EQ(Error(suffix), "domain: \"co.uk\" is a public suffix, not a registrable domain");
  EXPECT_EQ(suffix.error->kind, platform::ErrorKind::kBadInput);
  EXPECT_EQ(Error(Check("")), "domain: no domain name given");
  EXPECT_TRUE(services_.requests(kIana).empty()) << "a line that names no domain fetches nothing";
  EXPECT_EQ(Error(Check("www.example.de")), "domain: no RDAP service for .de in the IANA registry");
  EXPECT_TRUE(services_.requests(kRegistry).empty());
}

TEST_F(CheckDomainTest, AFailedBootstrapFetchFailsEveryLineWithItsReason) {
  // The status is 200, so it is the content that makes the fetch fail.
  services_.Set(kIana, [](const ReceivedRequest&) { return JsonReply("<html>", 200); });
  for (const char* argument : {"example.com", "example.co.uk"}) {
    EXPECT_EQ(Error(Check(argument)), "domain: IANA RDAP registry: not JSON: json: syntax error at byte 1");
  }
  // The failure is kept like a success: the second domain gets the same error without another
  // fetch.
  EXPECT_EQ(services_.requests(kIana).size(), 1u);
}

TEST(RetryAfter, ShowsSecondsOrAnHttpDateAndNothingElse) {
  struct Case {
    const char* value;
    const char* shown;  // null: not shown
  };
  // Nine digits are the longest wait shown, ten are refused. Of the refused dates, the one in UTC
  // has the right length and fails at the 'U', while the long weekday (33 characters) and the
  // trailing newline (30) fail on length, 29 being required.
  const Case cases[] = {
      {"120", "120 s"},
      {"0", "0 s"},
      {"007", "7 s"},
      {"999999999", "999999999 s"},
      {"1000000000", nullptr},
      {"", nullptr},
      {"-5", nullptr},
      {"1.5", nullptr},
      {"Wed, 21 Oct 2026 07:28:00 GMT", "Wed, 21 Oct 2026 07:28:00 GMT"},
      {"Wed, 21 Oct 2026 07:28:00 UTC", nullptr},
      {"Wednesday, 21-Oct-26 07:28:00 GMT", nullptr},
      {"Wed, 21 Oct 2026 07:28:00 GMT\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto shown = retryAfterText(c.value);
    if (c.shown == nullptr) {
      // The text after << is evaluated only when the expectation fails, which is when there is a
      // value to dereference.
      EXPECT_FALSE(shown) << *shown;
    } else {
      EXPECT_EQ(shown.value_or("(none)"), c.shown);
    }
  }
}

}  // namespace
}  // namespace resource
