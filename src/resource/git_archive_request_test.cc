#include "resource/git_archive_request.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace resource {
namespace {

platform::Url Parse(const std::string& location) {
  auto url = platform::ParseLocation(location);
  EXPECT_TRUE(url.has_value()) << location << ": " << (url ? "" : url.error().message);
  return url.value_or(platform::Url{});
}

TEST(GitRefTest, FirstBranchValueOrHead) {
  struct Case {
    const char* query;
    const char* ref;
  } cases[] = {
      {"", "HEAD"},
      {"branch=release", "release"},
      {"branch=", "HEAD"},
      {"branch", "HEAD"},
      {"Branch=x", "HEAD"},
      {"branch=a&branch=b", "a"},
      {"branch=&branch=b", "HEAD"},  // the first value counts even when it is empty
      {"branch=a+b", "a b"},
      {"branch=rel%2Fv1", "rel/v1"},
      {"x=1;branch=y&branch=z", "z"},  // a pair holding ";" is skipped
      {"branch=%zz&branch=ok", "ok"},  // so is one with a bad escape
      {"other=1&&branch=v2", "v2"},
  };
  for (const Case& c : cases) EXPECT_EQ(gitRef(c.query), c.ref) << c.query;
}

TEST(GitArchiveRequestTest, ArgumentsForLocations) {
  struct Case {
    const char* location;
    const char* remote;
    const char* ref;
    const char* member;
  } cases[] = {
      {"git+ssh://git@example.test/srv/repo.git#certs/site.pem", "ssh://git@example.test/srv/repo.git", "HEAD",
       "certs/site.pem"},
      {"GIT+SSH://example.test:2222/srv/my%20repo.git?branch=release#certs%2Fsite.pem",
       "ssh://example.test:2222/srv/my%20repo.git", "release", "certs/site.pem"},
      // The password never reaches the command line; the user name does.
      {"git+ssh://git:s3cret@example.test/r.git?branch=a+b", "ssh://git@example.test/r.git", "a b", ""},
      {"git+ssh://example.test/r.git?#./x.pem", "ssh://example.test/r.git", "HEAD", "./x.pem"},
  };
  for (const Case& c : cases) {
    auto request = gitArchiveRequest(Parse(c.location));
    ASSERT_TRUE(request.has_value()) << c.location << ": " << request.error().message;
    EXPECT_EQ(request->remote, c.remote) << c.location;
    EXPECT_EQ(request->ref, c.ref) << c.location;
    EXPECT_EQ(request->member, c.member) << c.location;
    EXPECT_EQ(request->Arguments(),
              (std::vector<std::string>{"archive", std::string("--remote=") + c.remote, c.ref, c.member}));
  }
}

TEST(GitArchiveRequestTest, RefusesSchemesAndOptionLikeValues) {
  platform::Url https = Parse("https://example.test/r.git#a");
  EXPECT_EQ(gitArchiveRequest(https).error().message, R"(unsupported scheme "https" (expect git+ssh))");
  platform::Url opaque = Parse("file:x");
  EXPECT_EQ(gitArchiveRequest(opaque).error().message, R"(unsupported scheme "file" (expect git+ssh))");

  struct Case {
    const char* location;
    const char* error;
  } cases[] = {
      {"git+ssh://h/r?branch=-x#a", R"(refusing ref "-x": it begins with "-")"},
      {"git+ssh://h/r?branch=--output=/tmp/x#a", R"(refusing ref "--output=/tmp/x": it begins with "-")"},
      {"git+ssh://h/r#-a", R"(refusing member path "-a": it begins with "-")"},
      {"git+ssh://-oProxyCommand=sh@h/r#a", R"(refusing user name "-oProxyCommand=sh": it begins with "-")"},
      {"git+ssh://-oProxyCommand=sh/r#a", R"(refusing host "-oProxyCommand=sh": it begins with "-")"},
      // A NUL byte would cut the argument short: git would be asked for another ref or member.
      {"git+ssh://h/x.git?branch=HEAD%00--output=x#c.pem", R"(refusing ref "HEAD\x00--output=x": it holds a NUL byte)"},
      {"git+ssh://h/x.git#c.pem%00junk", R"(refusing member path "c.pem\x00junk": it holds a NUL byte)"},
      {"git+ssh://git%00-oProxyCommand=sh@h/x.git#c.pem",
       R"(refusing user name "git\x00-oProxyCommand=sh": it holds a NUL byte)"},
      {"git+ssh://h/x.git%00/y.git#c.pem", R"(refusing repository path "/x.git\x00/y.git": it holds a NUL byte)"},
      {"git+ssh://h/r?branch=-%00#a", R"(refusing ref "-\x00": it holds a NUL byte)"},
  };
  for (const Case& c : cases) {
    auto request = gitArchiveRequest(Parse(c.location));
    ASSERT_FALSE(request.has_value()) << c.location;
    EXPECT_EQ(request.error().message, c.error) << c.location;
  }
}

}  // namespace
}  // namespace resource
