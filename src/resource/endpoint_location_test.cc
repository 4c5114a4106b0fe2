#include "resource/endpoint_location.h"

#include <gtest/gtest.h>

namespace resource {
namespace {

TEST(EndpointLocation, SchemesPortsAndServerNames) {
  const struct {
    const char* text;
    std::string_view scheme;
    std::string host;
    uint16_t port;
    std::string server_name;
  } cases[] = {
      {"tls://mail.example.com:465", "tls", "mail.example.com", 465, "mail.example.com"},
      {"https://www.example.com", "https", "www.example.com", 443, "www.example.com"},
      {"https://www.example.com/", "https", "www.example.com", 443, "www.example.com"},  // a lone "/"
      {"HTTPS://WWW.Example.COM:8443", "https", "WWW.Example.COM", 8443, "WWW.Example.COM"},
      {"smtps://mail.example.com", "smtps", "mail.example.com", 465, "mail.example.com"},
      {"imaps://mail.example.com", "imaps", "mail.example.com", 993, "mail.example.com"},
      {"pop3s://mail.example.com", "pop3s", "mail.example.com", 995, "mail.example.com"},
      {"ldaps://dir.example.com", "ldaps", "dir.example.com", 636, "dir.example.com"},
      {"ftps://files.example.com", "ftps", "files.example.com", 990, "files.example.com"},
      {"smtp://mail.example.com", "smtp", "mail.example.com", 25, "mail.example.com"},
      {"smtp://mail.example.com:587", "smtp", "mail.example.com", 587, "mail.example.com"},
      {"imap://mail.example.com", "imap", "mail.example.com", 143, "mail.example.com"},
      {"pop3://mail.example.com", "pop3", "mail.example.com", 110, "mail.example.com"},
      {"ftp://files.example.com", "ftp", "files.example.com", 21, "files.example.com"},
      {"ldap://dir.example.com", "ldap", "dir.example.com", 389, "dir.example.com"},
      {"postgres://db.example.com", "postgres", "db.example.com", 5432, "db.example.com"},
      {"mysql://db.example.com", "mysql", "db.example.com", 3306, "db.example.com"},
      {"xmpp://chat.example.com", "xmpp", "chat.example.com", 5222, "chat.example.com"},
      {"tls://192.0.2.10:5671", "tls", "192.0.2.10", 5671, "192.0.2.10"},
      {"https://[2001:db8::10]", "https", "2001:db8::10", 443, "2001:db8::10"},
      {"https://192.0.2.10?sni=www.example.com", "https", "192.0.2.10", 443, "www.example.com"},
      {"tls://[::1]:993?sni=mail.example.com", "tls", "::1", 993, "mail.example.com"},
      {"tls://backend-1.internal:636/?sni=dir.example.com", "tls", "backend-1.internal", 636, "dir.example.com"},
      {"tls://_ldap.example.com:1", "tls", "_ldap.example.com", 1, "_ldap.example.com"},
      {"tls://host:065535", "tls", "host", 65535, "host"},
  };
  for (const auto& c : cases) {
    auto location = ParseEndpointLocation(c.text);
    ASSERT_TRUE(location.has_value()) << c.text << ": " << location.error().message;
    EXPECT_EQ(location->scheme->name, c.scheme) << c.text;
    EXPECT_EQ(location->host, c.host) << c.text;
    EXPECT_EQ(location->port, c.port) << c.text;
    EXPECT_EQ(location->server_name, c.server_name) << c.text;
  }
}

TEST(EndpointLocation, ErrorsSayWhatIsWrong) {
  const std::pair<const char*, std::string> cases[] = {
      {"", "endpoint: no location; write SCHEME://HOST[:PORT][?sni=NAME]"},
      {"mail.example.com", "endpoint: no scheme; write SCHEME://HOST[:PORT][?sni=NAME]"},
      {"gopher://example.com",
       "endpoint: unknown scheme \"gopher\"; supported: tls, https, smtps, imaps, pop3s, ldaps, ftps, smtp, imap, "
       "pop3, ftp, ldap, postgres, mysql, xmpp"},
      // A host and port without scheme read as a scheme of their own.
      {"mail.example.com:465", "endpoint: unknown scheme \"mail.example.com\"; supported: tls, https, smtps, imaps, "
                               "pop3s, ldaps, ftps, smtp, imap, pop3, ftp, ldap, postgres, mysql, xmpp"},
      {"tls:mail.example.com", "endpoint: no \"//\" after the scheme; write SCHEME://HOST[:PORT][?sni=NAME]"},
      {"tls:/mail.example.com", "endpoint: no \"//\" after the scheme; write SCHEME://HOST[:PORT][?sni=NAME]"},
      {"tls://mail.example.com", "endpoint: tls needs a port: tls://HOST:PORT"},
      {"tls://mail.example.com:", "endpoint: empty port after \":\""},
      {"https://www.example.com:0", "endpoint: port \"0\" out of range (1 to 65535)"},
      {"https://www.example.com:65536", "endpoint: port \"65536\" out of range (1 to 65535)"},
      {"https://www.example.com:99999999999999999999", "endpoint: port \"99999999999999999999\" out of range (1 to 65535)"},
      {"https://www.example.com:x", "parse \"https://www.example.com:x\": invalid port \":x\" after host"},
      {"https://www.example.com/status", "endpoint: a path is not allowed: \"/status\""},
      {"https://www.example.com//", "endpoint: a path is not allowed: \"//\""},
      {"https://user:secret@www.example.com", "endpoint: user information is not allowed"},
      {"https://www.example.com#top", "endpoint: a fragment is not allowed"},
      {"https://www.example.com#", "endpoint: a fragment is not allowed"},
      {"https://www.example.com?", "endpoint: unknown query parameter \"\"; only sni= is allowed"},
      {"https://www.example.com?timeout=5", "endpoint: unknown query parameter \"timeout\"; only sni= is allowed"},
      {"https://www.example.com?sni", "endpoint: unknown query parameter \"sni\"; only sni= is allowed"},
      {"https://www.example.com?sni=a.example.com&", "endpoint: unknown query parameter \"\"; only sni= is allowed"},
      {"https://192.0.2.1?sni=a.example.com&sni=b.example.com", "endpoint: sni= given twice"},
      {"https://192.0.2.1?sni=", "endpoint: sni= needs a host name"},
      {"https://www.example.com?sni=192.0.2.1", "endpoint: sni= takes a host name, not an address"},
      {"https://192.0.2.1?sni=a%20b", "endpoint: invalid sni= host name \"a%20b\""},
      {"https://192.0.2.1?sni=www.example.com.", "endpoint: invalid sni= host name \"www.example.com.\""},
      {"https:///", "endpoint: no host"},
      {"https://:443", "endpoint: no host"},
      {"https://exa$mple.com", "endpoint: invalid host \"exa$mple.com\""},
      {"https://ex%C3%A4mple.com", "endpoint: invalid host \"exämple.com\""},
      {"https://127.1", "endpoint: invalid host \"127.1\""},
      {"https://[fe80::1%25eth0]", "endpoint: invalid host \"fe80::1%eth0\""},
      {"https://a..example.com", "endpoint: invalid host \"a..example.com\""},
      {"https://[::1", "parse \"https://[::1\": missing ']' in host"},
      // Outside text is quoted: a control character cannot reach the log as it is.
      {"https://192.0.2.1?sni=a\x1b[0m", "parse \"https://192.0.2.1?sni=a\\x1b[0m\": net/url: invalid control character in URL"},
      {"https://192.0.2.1?sni=a\u202e", "endpoint: invalid sni= host name \"a\\u202e\""},
  };
  for (const auto& [text, error] : cases) {
    auto location = ParseEndpointLocation(text);
    ASSERT_FALSE(location.has_value()) << text;
    EXPECT_EQ(location.error().message, error) << text;
  }
}

TEST(EndpointLocation, ALabelOrNameTooLongIsNoHostName) {
  const std::string label(63, 'a');
  EXPECT_TRUE(ParseEndpointLocation("https://" + label + ".example").has_value());
  EXPECT_FALSE(ParseEndpointLocation("https://" + label + "a.example").has_value());
  std::string name;
  while (name.size() < 254) name += "abcdefgh.";
  EXPECT_FALSE(ParseEndpointLocation("https://" + name + "com").has_value());
}

}  // namespace
}  // namespace resource
