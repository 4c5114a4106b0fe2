#include "platform/net/url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "platform/base/redaction.h"
#include "platform/base/text.h"

namespace platform {
namespace {

// The parsed parts in one line, empty ones left out, so that a table row names only what it sets.
std::string Describe(const Url& u) {
  std::string out;
  const auto add = [&out](const char* name, const std::string& value) {
    if (value.empty()) return;
    if (!out.empty()) out += ' ';
    out += name;
    out += '=';
    out += Quote(value);
  };
  add("scheme", u.scheme);
  if (u.omit_authority) out += " no-authority";
  add("opaque", u.opaque);
  if (u.user) {
    out += out.empty() ? "" : " ";
    out += "user=" + Quote(u.user->username);
    if (u.user->password) out += " password=" + Quote(*u.user->password);
  }
  add("host", u.host);
  add("path", u.path);
  if (u.force_query) out += out.empty() ? "force-query" : " force-query";
  add("query", u.raw_query);
  add("fragment", u.fragment);
  return out;
}

std::string DescribeParse(std::string_view location) {
  const Result<Url> u = ParseLocation(location);
  return u ? Describe(*u) : "error: " + u.error().message;
}

TEST(UrlParse, SplitsLocationsIntoParts) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"cert.pem", R"(path="cert.pem")"},
      {"cert.pem#old", R"(path="cert.pem" fragment="old")"},
      {"a?b.pem", R"(path="a" query="b.pem")"},
      {"a.pem?", R"(path="a.pem" force-query)"},
      {"a?b?", R"(path="a" query="b?")"},  // more than one "?": no force-query
      {"?", "force-query"},
      {"my%20cert.pem", R"(path="my cert.pem")"},
      {"my cert.pem", R"(path="my cert.pem")"},
      {"a+b.pem", R"(path="a+b.pem")"},
      {"dir%2Fc.pem", R"(path="dir/c.pem")"},
      {"100%25.pem", R"(path="100%.pem")"},
      {"caf%C3%A9.pem", "path=\"caf\u00e9.pem\""},
      {"//server/c.pem", R"(host="server" path="/c.pem")"},
      {"///etc/c.pem", R"(path="///etc/c.pem")"},  // no authority without a scheme
      {"./2024:c.pem", R"(path="./2024:c.pem")"},
      {"x/y:z", R"(path="x/y:z")"},  // a colon after the first "/" is fine
      {"*", R"(path="*")"},
      {"HTTPS://host/c.pem", R"(scheme="https" host="host" path="/c.pem")"},
      {"GIT+SSH://host/r", R"(scheme="git+ssh" host="host" path="/r")"},
      {"file:///etc/c.pem", R"(scheme="file" path="/etc/c.pem")"},
      {"C:/certs/c.pem", R"(scheme="c" no-authority path="/certs/c.pem")"},
      {"cert.pem:x", R"(scheme="cert.pem" no-authority opaque="x")"},
      {"s:", R"(scheme="s" no-authority)"},
      {"s://", R"(scheme="s")"},  // an empty authority is still one
      {"mailto:a@b?subject=x#f", R"(scheme="mailto" no-authority opaque="a@b" query="subject=x" fragment="f")"},
      // Without "//" there is no authority: "u:p" is a path, not user information.
      {"ftp:/u:p", R"(scheme="ftp" no-authority path="/u:p")"},
      {"mailto:/t.txt", R"(scheme="mailto" no-authority path="/t.txt")"},
      {"ssh:/x", R"(scheme="ssh" no-authority path="/x")"},
      {"ftp://h/p", R"(scheme="ftp" host="h" path="/p")"},
      {"git+ssh://git@host:22/repo.git?branch=a#certs%2Fsite.pem",
       R"(scheme="git+ssh" user="git" host="host:22" path="/repo.git" query="branch=a" fragment="certs/site.pem")"},
      {"ftp://user:secret@h/x", R"(scheme="ftp" user="user" password="secret" host="h" path="/x")"},
      {"https://a@b@host/", R"(scheme="https" user="a@b" host="host" path="/")"},  // last "@"
      {"https://u:p:q@h/", R"(scheme="https" user="u" password="p:q" host="h" path="/")"},
      {"https://u:@h", R"(scheme="https" user="u" password="" host="h")"},
      {"https://%41l%2Fce:p%40ss@h", R"(scheme="https" user="Al/ce" password="p@ss" host="h")"},
      {"http://h?x@y/#z", R"(scheme="http" host="h" query="x@y/" fragment="z")"},  // query first
      {"http://h:/", R"(scheme="http" host="h:" path="/")"},
      {"http:///x", R"(scheme="http" path="/x")"},
      {"http://[::1]:8443/x", R"(scheme="http" host="[::1]:8443" path="/x")"},
      {"http://[fe80::1%25en0]/", R"(scheme="http" host="[fe80::1%en0]" path="/")"},
      {"http://%C3%A9.example/", "scheme=\"http\" host=\"\u00e9.example\" path=\"/\""},
      {"https://h/a%20b#frag%20x", R"(scheme="https" host="h" path="/a b" fragment="frag x")"},
      {"https://h/x?q=%zz", R"(scheme="https" host="h" path="/x" query="q=%zz")"},  // query stays raw
      {"a#\x01#", R"(path="a" fragment="\x01#")"},  // the fragment is not tested for controls
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeParse(c.in), c.want) << Quote(c.in);
}

TEST(UrlParse, FailuresNameTheLocationAndTheReason) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"100%.pem", R"(parse "100%.pem": invalid URL escape "%.p")"},
      {"a%zz.pem", R"(parse "a%zz.pem": invalid URL escape "%zz")"},
      {"a%2", R"(parse "a%2": invalid URL escape "%2")"},
      {"a%", R"(parse "a%": invalid URL escape "%")"},
      {"2024:c.pem", R"(parse "2024:c.pem": first path segment in URL cannot contain colon)"},
      {"+x:y", R"(parse "+x:y": first path segment in URL cannot contain colon)"},
      {"_x:y", R"(parse "_x:y": first path segment in URL cannot contain colon)"},
      {":x", R"(parse ":x": missing protocol scheme)"},
      {"git+ssh://host:repo.git", R"(parse "git+ssh://host:repo.git": invalid port ":repo.git" after host)"},
      // The failure lies before "#": only that part is quoted.
      {"git+ssh://git@host:repo.git#f", R"(parse "git+ssh://git@host:repo.git": invalid port ":repo.git" after host)"},
      {"a%zz#%yy", R"(parse "a%zz": invalid URL escape "%zz")"},
      // The failure lies in the fragment: the whole location is quoted.
      {"https://u:pw@h/x#%zz", R"(parse "https://u:***@h/x#%zz": invalid URL escape "%zz")"},
      {"https://u:pw@h:bad/", R"(parse "https://u:***@h:bad/": invalid port ":bad" after host)"},
      {"a\x01" "b", R"(parse "a\x01b": net/url: invalid control character in URL)"},
      {"a\x7f#b", R"(parse "a\x7f": net/url: invalid control character in URL)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://a:b:80/", R"(parse "http://a:b:80/": invalid character ":" in host name)"},
      {"http://us er@h/", R"(parse "http://us er@h/": net/url: invalid userinfo)"},
      {"http://u:p w@h/", R"(parse "http://u:***@h/": net/url: invalid userinfo)"},
      {"http://u%zz:pw@h/", R"(parse "http://u%zz:***@h/": invalid URL escape "%zz")"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://[fe80::1%en0]/", R"(parse "http://[fe80::1%en0]/": invalid URL escape "%en")"},
      {"http://[zz::1]/", R"(parse "http://[zz::1]/": invalid character "z" in host name)"},
      {"http://[1:2]/", R"(parse "http://[1:2]/": invalid IPv6 address "1:2" in host)"},
      {"http://[::1%25a/b]/", R"(parse "http://[::1%25a/b]/": missing ']' in host)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeParse(c.in), "error: " + c.want) << Quote(c.in);
}

TEST(UrlString, WritesAnEquivalentUrl) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"HTTPS://host/c.pem#frag", "https://host/c.pem#frag"},
      {"https://host/my cert.pem", "https://host/my%20cert.pem"},
      {"https://host/dir%2Fc.pem", "https://host/dir%2Fc.pem"},  // own encoding kept
      {"https://host/a%2fb%41", "https://host/a%2fb%41"},
      {"https://u:p%40ss@host/", "https://u:p%40ss@host/"},
      {"https://%75:p%3Aq@host", "https://u:p%3Aq@host"},
      {"file:///etc/c.pem", "file:///etc/c.pem"},
      // "//" is written back only where the location had it.
      {"ftp:/u:p", "ftp:/u:p"},
      {"mailto:/t.txt", "mailto:/t.txt"},
      {"ssh:/x", "ssh:/x"},
      {"ftp://h/p", "ftp://h/p"},
      {"ftp:///p", "ftp:///p"},
      {"ftp://", "ftp://"},
      {"s:", "s:"},
      {"s:?q", "s:?q"},
      {"s:/%2F/x", "s:/%2F/x"},
      {"//server/c.pem", "//server/c.pem"},
      {"///etc/c.pem", "///etc/c.pem"},
      {"a.pem?", "a.pem?"},
      {"a?b=1", "a?b=1"},
      {"cert.pem:x", "cert.pem:x"},
      {"2024%3Ac.pem", "2024%3Ac.pem"},
      {"http://[fe80::1%25en0]:80/", "http://[fe80::1%25en0]:80/"},
      {"http://%C3%A9.example/", "http://\u00e9.example/"},
      {"https://host/#a%20b", "https://host/#a%20b"},
      {"https://host/x#a/b?c", "https://host/x#a/b?c"},
      {"https://host/x#", "https://host/x"},
      {"*", "*"},
  };
  for (const Case& c : cases) {
    const Result<Url> u = ParseLocation(c.in);
    ASSERT_TRUE(u) << u.error().message;
    EXPECT_EQ(u->String(), c.want) << Quote(c.in);
  }
}

TEST(UrlString, EscapesWhatWouldBeMisreadWithoutSchemeOrHost) {
  Url colon;
  colon.path = "2024:c.pem";
  EXPECT_EQ(colon.String(), "2024%3Ac.pem");
  Url slashes;
  slashes.path = "//x/y";
  EXPECT_EQ(slashes.String(), "/%2Fx/y");
  Url relative_with_host;
  relative_with_host.scheme = "https";
  relative_with_host.host = "h";
  relative_with_host.path = "x";
  EXPECT_EQ(relative_with_host.String(), "https://h/x");
  // After a scheme, a path beginning with "//" would be read as an authority.
  Url no_authority;
  no_authority.scheme = "ftp";
  no_authority.omit_authority = true;
  no_authority.path = "//x/y";
  EXPECT_EQ(no_authority.String(), "ftp:/%2Fx/y");
  no_authority.path = "///x";
  EXPECT_EQ(no_authority.String(), "ftp:/%2F/x");
}

TEST(UrlString, RoundTripKeepsEveryPart) {
  const char* inputs[] = {
      "",
      "cert.pem#old",
      "a?b.pem",
      "a.pem?",
      "my cert.pem",
      "my%20cert.pem",
      "a+b.pem",
      "dir%2Fc.pem",
      "100%25.pem",
      "//server/c.pem",
      "///etc/c.pem",
      "./2024:c.pem",
      "2024%3Ac.pem",
      "%2F%2Fx",
      "*",
      "HTTPS://host/c.pem",
      "file:///etc/c.pem",
      "file:////etc",
      "C:/certs/c.pem",
      "cert.pem:x",
      "s:x?",
      "s:",
      "s://",
      "ftp:/u:p",
      "mailto:/t.txt",
      "ssh:/x",
      "ssh:/%2F/x y",
      "ftp://h/p",
      "ftp:///p",
      "git+ssh://git@host:22/repo.git?branch=a#certs%2Fsite.pem",
      "ftp://user:secret@h/x",
      "https://a@b@host/",
      "https://u:p:q@h/",
      "https://u:@h",
      "https://%41l%2Fce:p%40ss%20@h",
      "http://h:/",
      "http:///x",
      "http://[::1]:8443/x?y",
      "http://[fe80::1%25en0]/",
      "http://%C3%A9.example/caf%C3%A9",
      "https://h/a%20b#frag%20x%23y",
      "https://h/a[1]<>\"{}|\\^`",
      "https://h/x#!$&'()*+,;=:@/?",
      "#only-fragment",
  };
  for (const char* in : inputs) {
    const Result<Url> first = ParseLocation(in);
    ASSERT_TRUE(first) << first.error().message;
    const std::string written = first->String();
    const Result<Url> second = ParseLocation(written);
    ASSERT_TRUE(second) << Quote(in) << " -> " << Quote(written) << ": " << second.error().message;
    EXPECT_EQ(Describe(*second), Describe(*first)) << Quote(in) << " -> " << Quote(written);
    EXPECT_EQ(second->String(), written) << Quote(in);
  }
}

// Locations built from the characters that matter to the grammar: whatever parses must write
// back to text that parses to the same parts.
TEST(UrlString, RoundTripHoldsForGeneratedLocations) {
  static constexpr std::string_view kPieces[] = {
      "a", "Z", "9", "+", "-", ".", ":", "/", "//", "?", "#", "@", "%", "%2F", "%25", "%41", "%C3%A9",
      "[", "]", "[::1]", "%25en0", " ", "*", ";", "=", "&", "!", "~", "_", "\xc3\xa9", "http:", "s:", "s:/"};
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  int parsed = 0;
  for (int n = 0; n < 50000; ++n) {
    std::string in;
    const unsigned length = next() % 9;
    for (unsigned i = 0; i < length; ++i) in += kPieces[next() % std::size(kPieces)];
    const Result<Url> first = ParseLocation(in);
    if (!first) continue;
    ++parsed;
    const std::string written = first->String();
    const Result<Url> second = ParseLocation(written);
    ASSERT_TRUE(second) << Quote(in) << " -> " << Quote(written) << ": " << second.error().message;
    ASSERT_EQ(Describe(*second), Describe(*first)) << Quote(in) << " -> " << Quote(written);
  }
  EXPECT_GT(parsed, 10000);
}

// Error texts show a URL as written out, its password masked.
TEST(UrlString, WrittenOutPasswordIsMaskedAndNothingElse) {
  const Result<Url> with_password = ParseLocation("https://user:s%3Acret@h/x?q#f");
  ASSERT_TRUE(with_password);
  EXPECT_EQ(with_password->String(), "https://user:s%3Acret@h/x?q#f");
  EXPECT_EQ(MaskPassword(with_password->String()), "https://user:***@h/x?q#f");
  const Result<Url> without = ParseLocation("https://user@h/x");
  ASSERT_TRUE(without);
  EXPECT_EQ(MaskPassword(without->String()), "https://user@h/x");
}

// Hosts in the forms of RFC 3986's reg-name and IP-literal: any escape, decoded unless the byte
// would end the name; an address of a future version kept as written.
TEST(UrlParse, HostsOfTheGenericSyntax) {
  struct Case {
    std::string in;
    std::string host;    // the parsed host, or the error when `error` is set
    std::string path;
    bool error = false;
  } cases[] = {
      {"//%25/c.pem", "%", "/c.pem"},
      {"//h%41/c.pem", "hA", "/c.pem"},
      {"https://%e2%82%ac.example:8443/", "\xe2\x82\xac.example:8443", "/"},
      {"//[v1.x]/c.pem", "[v1.x]", "/c.pem"},
      {"//[V7F.a:b~!]:443/", "[V7F.a:b~!]:443", "/"},
      {"//%:", R"(parse "//%:": invalid URL escape "%:")", "", true},
      {"//h%4/", R"(parse "//h%4/": invalid URL escape "%4")", "", true},
      {"//%4:80/", R"(parse "//%4:80/": invalid URL escape "%4:")", "", true},
      {"http://h%2F/", R"(parse "http://h%2F/": invalid character "/" in host name)", "", true},
      {"http://a%3A80/", R"(parse "http://a%3A80/": invalid character ":" in host name)", "", true},
      {"http://%00/", R"(parse "http://%00/": invalid character "\x00" in host name)", "", true},
      {"//[v.x]/", R"(parse "//[v.x]/": invalid character "v" in host name)", "", true},
      {"//[v1.]/", R"(parse "//[v1.]/": invalid character "v" in host name)", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const Result<Url> u = ParseLocation(c.in);
    if (c.error) {
      ASSERT_FALSE(u);
      EXPECT_EQ(u.error().message, c.host);
      continue;
    }
    ASSERT_TRUE(u) << u.error().message;
    EXPECT_EQ(Quote(u->host).substr(1, Quote(u->host).size() - 2), c.host);
    EXPECT_EQ(u->path, c.path);
    // Written out, it reads back to the same host.
    const Result<Url> again = ParseLocation(u->String());
    ASSERT_TRUE(again) << u->String();
    EXPECT_EQ(again->host, u->host);
  }
}

TEST(UrlParts, HostnamePortAndRequestTarget) {
  struct Case {
    std::string in, hostname, port, request_uri;
  } cases[] = {
      {"https://host:8443/a b?x=1#f", "host", "8443", "/a%20b?x=1"},
      {"https://host", "host", "", "/"},
      {"https://host?", "host", "", "/?"},
      {"https://h/dir%2Fc.pem", "h", "", "/dir%2Fc.pem"},
      {"http://[::1]:80/", "::1", "80", "/"},
      {"http://[::1]", "::1", "", "/"},
      {"http://[fe80::1%25en0]:80/", "fe80::1%en0", "80", "/"},
      {"http://h:/", "h", "", "/"},
      {"mailto:a@b?s", "", "", "a@b?s"},
  };
  for (const Case& c : cases) {
    const Result<Url> u = ParseLocation(c.in);
    ASSERT_TRUE(u) << u.error().message;
    EXPECT_EQ(u->Hostname(), c.hostname) << c.in;
    EXPECT_EQ(u->Port(), c.port) << c.in;
    EXPECT_EQ(u->RequestUri(), c.request_uri) << c.in;
  }
}

TEST(UrlParts, GitRemoteDropsQueryAndFragment) {
  Result<Url> u = ParseLocation("GIT+SSH://git@host:22/srv/my%20repo.git?branch=a#certs%2Fsite.pem");
  ASSERT_TRUE(u);
  u->scheme = "ssh";
  u->raw_query.clear();
  u->force_query = false;
  u->fragment.clear();
  u->raw_fragment.clear();
  EXPECT_EQ(u->String(), "ssh://git@host:22/srv/my%20repo.git");
}

std::string Resolve(std::string_view base, std::string_view reference) {
  const Result<Url> b = ParseLocation(base);
  const Result<Url> r = ParseLocation(reference);
  if (!b) return b.error().message;
  if (!r) return r.error().message;
  return ResolveReference(*b, *r).String();
}

TEST(UrlResolve, FollowsTheReferenceResolutionExamples) {
  // The normal and abnormal examples of RFC 3986 5.4 (strict parser).
  struct Case {
    std::string reference, want;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Resolve("http://a/b/c/d;p?q", c.reference), c.want) << Quote(c.reference);
  }
}

TEST(UrlResolve, RedirectTargets) {
  // A reference with a scheme replaces everything, dot segments removed.
  EXPECT_EQ(Resolve("https://u:p@a/b?q#f", "http://other/x/../y"), "http://other/y");
  // A new authority drops the base's user information.
  EXPECT_EQ(Resolve("https://u:p@a/b", "//c/d"), "https://c/d");
  // A relative reference keeps the base's user information and host.
  EXPECT_EQ(Resolve("https://u:p@a:8443/b/c", "d"), "https://u:p@a:8443/b/d");
  // The fragment comes from the reference alone.
  EXPECT_EQ(Resolve("https://a/b#f", "c"), "https://a/c");
  EXPECT_EQ(Resolve("https://a/b?q#f", ""), "https://a/b?q");
  // A base without a path merges as "/".
  EXPECT_EQ(Resolve("https://a", "g"), "https://a/g");
  // Escapes in the reference stay escapes: "%2F" is not a separator.
  EXPECT_EQ(Resolve("https://a/b/c", "x%2F..%2Fy"), "https://a/b/x%2F..%2Fy");
  EXPECT_EQ(Resolve("https://a/b/c", "my cert.pem"), "https://a/b/my%20cert.pem");
  EXPECT_EQ(Resolve("https://a/b/c", "?"), "https://a/b/c?");
  // A base without authority gives targets without one.
  EXPECT_EQ(Resolve("ftp:/a/b", "c"), "ftp:/a/c");
  EXPECT_EQ(Resolve("ftp:/a", ".//x"), "ftp:/%2Fx");
  EXPECT_EQ(Resolve("ftp:/a", "//h/x"), "ftp://h/x");
}

TEST(UrlQuery, DecodesPairsInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string in;
    Pairs want;
  } cases[] = {
      {"", {}},
      {"branch=release", {{"branch", "release"}}},
      {"branch=", {{"branch", ""}}},
      {"branch", {{"branch", ""}}},
      {"branch=a+b", {{"branch", "a b"}}},
      {"branch=a%2Bb%2fc", {{"branch", "a+b/c"}}},
      {"k=v=w", {{"k", "v=w"}}},
      {"=v", {{"", "v"}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"a=1;b=2&c=3", {{"c", "3"}}},
      {"a=%zz&b=%41&c%=1&d=%4", {{"b", "A"}}},
      {"Branch=x&branch=y&branch=z", {{"Branch", "x"}, {"branch", "y"}, {"branch", "z"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseQuery(c.in), c.want) << Quote(c.in);
}

}  // namespace
}  // namespace platform
