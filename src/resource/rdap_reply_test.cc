#include "resource/rdap_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/rfc3339.h"
#include "resource/json_first_value.h"

namespace resource {
namespace {

platform::Result<RdapDomain> Decode(std::string_view body) { return DecodeRdapDomain(json_reply::WholeBody(body)); }

TEST(RdapDomainReply, TheDomainsOwnExpirationEventGivesTheDate) {
  struct Case {
    std::string body;
    const char* expiration;  // RFC 3339 in UTC, or null for none
    int offset_seconds;
  };
  const Case cases[] = {
      {R"({"objectClassName":"domain","ldhName":"example.com","events":[
           {"eventAction":"registration","eventDate":"1995-08-14T04:00:00Z"},
           {"eventAction":"expiration","eventDate":"2027-08-13T04:00:00Z"}]})",
       "2027-08-13T04:00:00Z", 0},
      // Keys in any order, the offset kept, fractions read.
      {R"({"events":[{"eventDate":"2027-01-15T12:00:00.5+01:00","eventAction":"expiration"}],
           "objectClassName":"domain"})",
       "2027-01-15T11:00:00Z", 3600},
      // The earliest of two expiration events.
      {R"({"objectClassName":"domain","events":[{"eventAction":"expiration","eventDate":"2028-01-01T00:00:00Z"},
           {"eventAction":"expiration","eventDate":"2027-01-01T00:00:00Z"}]})",
       "2027-01-01T00:00:00Z", 0},
      // An entity's events (the registrar's) are not the domain's.
      {R"({"objectClassName":"domain","entities":[{"objectClassName":"entity","events":[
           {"eventAction":"expiration","eventDate":"2020-01-01T00:00:00Z"}]}],"events":[]})",
       nullptr, 0},
      {R"({"objectClassName":"domain","events":[{"eventAction":"last changed","eventDate":"2024-01-01T00:00:00Z"}]})",
       nullptr, 0},
      {R"({"objectClassName":"domain"} trailing garbage)", nullptr, 0},
      {R"({"objectClassName":"domain","events":[{"eventAction":"Expiration","eventDate":"not a date"}],
           "deep":[[[[[[[[[[{"events":{}}]]]]]]]]]]})",
       nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto domain = Decode(c.body);
    ASSERT_TRUE(domain) << domain.error().message;
    if (c.expiration == nullptr) {
      EXPECT_FALSE(domain->expiration);
      continue;
    }
    ASSERT_TRUE(domain->expiration);
    EXPECT_EQ(platform::FormatRfc3339Utc(*domain->expiration), c.expiration);
    EXPECT_EQ(domain->expiration->offset_seconds, c.offset_seconds);
  }
}

TEST(RdapDomainReply, RefusesWhatIsNoDomainObject) {
  const std::string lead = "the registry's reply is not an RDAP domain object: ";
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"", "the registry's reply is not RDAP JSON: EOF"},
      {"<!DOCTYPE html>", "the registry's reply is not RDAP JSON: json: syntax error at byte 1"},
      {R"({"objectClassName":"domain","events":[)", "the registry's reply is not RDAP JSON: unexpected EOF"},
      {"null", lead + "not a JSON object"},
      {R"({"errorCode":404,"title":"Not Found"})", lead + "no objectClassName \"domain\""},
      {R"({"objectClassName":"entity"})", lead + "no objectClassName \"domain\""},
      {R"({"objectClassName":["domain"]})", lead + "objectClassName is not a text"},
      {R"({"objectClassName":"domain","events":{}})", lead + "events is not an array"},
      {R"({"objectClassName":"domain","events":"x"})", lead + "events is not an array"},
      {R"({"objectClassName":"domain","events":[[]]})", lead + "an event is not an object"},
      {R"({"objectClassName":"domain","events":[{"eventAction":1}]})",
       lead + "an event's eventAction or eventDate is not a text"},
      {R"({"objectClassName":"domain","events":[{"eventAction":"expiration"}]})",
       lead + "the expiration event has no eventDate"},
      {R"({"objectClassName":"domain","events":[{"eventAction":"expiration","eventDate":"2027-02-30T00:00:00Z"}]})",
       "the registry's expiration date \"2027-02-30T00:00:00Z\" is not an RFC 3339 date-time"},
      // An outside text in an error is escaped and cut to 64 bytes.
      {R"({"objectClassName":"domain","events":[{"eventAction":"expiration","eventDate":"2027-01-15\n)" +
           std::string(100, 'x') + R"("}]})",
       "the registry's expiration date \"2027-01-15\\n" + std::string(53, 'x') + "\" is not an RFC 3339 date-time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto domain = Decode(c.body);
    ASSERT_FALSE(domain);
    EXPECT_EQ(domain.error().message, c.error);
  }
}

TEST(RdapDomainReply, AReadingErrorPassesUnchanged) {
  bool given = false;
  const auto domain = DecodeRdapDomain([&]() -> platform::Result<std::string> {
    if (given) return platform::Fail("context deadline exceeded");
    given = true;
    return std::string(R"({"objectClassName":"domain","events":[)");
  });
  ASSERT_FALSE(domain);
  EXPECT_EQ(domain.error().message, "context deadline exceeded");
}

}  // namespace
}  // namespace resource
