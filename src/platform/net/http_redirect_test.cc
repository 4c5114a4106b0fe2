#include "platform/net/http_redirect.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(HttpRedirect, Statuses) {
  for (int status : {301, 302, 303, 307, 308}) EXPECT_TRUE(IsRedirectStatus(status)) << status;
  for (int status : {200, 300, 304, 305, 306, 309}) EXPECT_FALSE(IsRedirectStatus(status)) << status;
}

TEST(HttpRedirect, DomainSensitiveHeadersAndReferer) {
  EXPECT_TRUE(IsDomainOrSubdomain("example.com", "example.com"));
  EXPECT_TRUE(IsDomainOrSubdomain("api.Example.com", "example.COM"));
  EXPECT_TRUE(IsDomainOrSubdomain("a.b.example.com", "example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("badexample.com", "example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("example.com", "api.example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("::1", "1"));
  for (const char* name : {"Authorization", "www-authenticate", "Cookie", "Cookie2", "Proxy-Authorization",
                           "PROXY-AUTHENTICATE"}) {
    EXPECT_TRUE(IsSensitiveHeader(name)) << name;
  }
  EXPECT_FALSE(IsSensitiveHeader("User-Agent"));

  auto url = [](std::string_view text) { return ParseLocation(text).value(); };
  EXPECT_EQ(RefererFor(url("https://joe:pw@a.example/x?q#frag"), url("https://b.example/")), "https://a.example/x?q");
  EXPECT_EQ(RefererFor(url("http://a.example/x"), url("https://b.example/")), "http://a.example/x");
  EXPECT_EQ(RefererFor(url("https://a.example/x"), url("http://b.example/")), "");
}

}  // namespace
}  // namespace platform
