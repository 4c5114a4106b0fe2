/*
 * Feeds names to RegistrableDomainOf and compares the domain and top-level label, or the exact
 * error message. The expected values rest partly on libraries: the cuts follow the public suffix
 * list in use, and several error texts are libidn2's own words, so a change in either can fail a
 * case with no change in the function.
 */
#include "platform/net/registrable_domain.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/text.h"

namespace platform {
namespace {

TEST(RegistrableDomainOf, CutsTheNameBelowItsPublicSuffixInALabels) {
  struct Case {
    std::string name;
    const char* domain;
    const char* top_level;
  };
  // Two cuts traced: "*.kawasaki.jp" would make city.kawasaki.jp a suffix, but its exception rule
  // makes that name registrable, so only "x." is dropped; s3.amazonaws.com is itself a suffix, so
  // the bucket's name has to stay.
  const Case cases[] = {
      {"example.com", "example.com", "com"},
      {"www.example.co.uk", "example.co.uk", "uk"},
      {"WWW.Example.COM.", "example.com", "com"},  // letter case and the root's dot
      {"a.b.c.example.org", "example.org", "org"},
      {"bücher.de", "xn--bcher-kva.de", "de"},
      {"BÜCHER.de", "xn--bcher-kva.de", "de"},        // mapped to lower case before IDNA 2008
      {"XN--BCHER-KVA.de", "xn--bcher-kva.de", "de"},  // an A-label as given, in lower case
      {"faß.de", "xn--fa-hia.de", "de"},               // IDNA 2008 keeps the sharp s
      {"\xef\xbd\x85xample.com", "example.com", "com"},  // a full-width letter
      {"www.пример.рф", "xn--e1afmkfd.xn--p1ai", "xn--p1ai"},
      {"x.city.kawasaki.jp", "city.kawasaki.jp", "jp"},  // an exception to a wildcard rule
      {"bucket.s3.amazonaws.com", "bucket.s3.amazonaws.com", "com"},  // a private suffix
      {"shop.example.unknowntld", "example.unknowntld", "unknowntld"},  // the implicit "*" rule
      {"123.com", "123.com", "com"},
      {std::string(63, 'a') + ".com", nullptr, "com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = RegistrableDomainOf(c.name);
    ASSERT_TRUE(got) << got.error().message;
    // A null domain means the name is expected back unchanged. The case with a label of 63
    // letters, the longest allowed, uses it because its name is built at run time and a pointer
    // into a temporary string would dangle.
    EXPECT_EQ(got->domain, c.domain != nullptr ? std::string(c.domain) : c.name);
    EXPECT_EQ(got->top_level, c.top_level);
  }
}

TEST(RegistrableDomainOf, RefusesWhatIsNoRegistrableDomain) {
  struct Case {
    // A std::string and not a C string, since one name holds a NUL; its length of 12 is given so
    // that the text does not end there.
    std::string name;
    std::string error;
  };
  // The message shows which step refused the name. "1.2.3.4.5" has five parts, so it is no IP
  // address and gets as far as the check of the last label. "example.com.." loses one dot and
  // still ends in an empty label. The full-width solidus passes the first ASCII check, as its
  // bytes are above 0x7f, and is refused only after the mapping has made it "/".
  const Case cases[] = {
      {"", "no domain name given"},
      {".", "\".\" is not a domain name: an empty label"},
      {"co.uk", "\"co.uk\" is a public suffix, not a registrable domain"},
      {"com", "\"com\" is a public suffix, not a registrable domain"},
      {"localhost", "\"localhost\" is a public suffix, not a registrable domain"},
      {"s3.amazonaws.com", "\"s3.amazonaws.com\" is a public suffix, not a registrable domain"},
      {"192.0.2.1", "\"192.0.2.1\" is an IP address, not a domain name"},
      {"2001:db8::1", "\"2001:db8::1\" is an IP address, not a domain name"},
      {"[2001:db8::1]", "\"[2001:db8::1]\" is an IP address, not a domain name"},
      {"1.2.3.4.5", "\"1.2.3.4.5\" is not a domain name: a top-level label of digits only"},
      // libidn2 would drop these characters and ask about another name.
      {"exa mple.com", "\"exa mple.com\" is not a domain name: letters, digits, hyphens and dots only"},
      {"_dmarc.example.com", "\"_dmarc.example.com\" is not a domain name: letters, digits, hyphens and dots only"},
      {"example.com/x", "\"example.com/x\" is not a domain name: letters, digits, hyphens and dots only"},
      {std::string("exa\0mple.com", 12), "\"exa\\x00mple.com\" is not a domain name: letters, digits, hyphens and dots only"},
      // A full-width solidus maps to "/".
      {"ex\xef\xbc\x8f" "ample.com", "\"ex／ample.com\" is not a domain name: letters, digits, hyphens and dots only"},
      {"a..example.com", "\"a..example.com\" is not a domain name: an empty label"},
      {"example.com..", "\"example.com..\" is not a domain name: an empty label"},
      {std::string(64, 'a') + ".com",
       "\"" + std::string(64, 'a') + ".com\" is not a domain name: domain label longer than 63 characters"},
      {std::string(250, 'a'), "\"" + std::string(250, 'a') + "\" is not a domain name: domain label longer than 63 characters"},
      {"-a.example.com", "\"-a.example.com\" is not a domain name: string start/ends with forbidden hyphen"},
      {"xn--zz.de", "\"xn--zz.de\" is not a domain name: string contains invalid punycode data"},
      {"\xff.com", "\"\\xff.com\" is not a domain name: string encoding error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = RegistrableDomainOf(c.name);
    // The domain is printed only when the assertion fails, which is just when the result holds
    // one.
    ASSERT_FALSE(got) << got->domain;
    EXPECT_EQ(got.error().message, c.error);
  }
}

TEST(RegistrableDomainOf, RefusesANameLongerThanDnsAllows) {
  // Each round adds a label of nine letters and its dot, so 25 rounds give exactly 250 characters.
  // With "com" the name has 253 characters, or 255 bytes as DNS sends it: 25 times 10, then 4 for
  // "com" and 1 for the root. "comx" makes it one too many.
  std::string name;
  while (name.size() < 250) name += "abcdefghi.";  // 250 characters
  EXPECT_TRUE(RegistrableDomainOf(name + "com"));
  const auto got = RegistrableDomainOf(name + "comx");
  ASSERT_FALSE(got);
  // libidn2 counts the name as DNS sends it, a length byte before each label and the root's after.
  EXPECT_EQ(got.error().message, Quote(name + "comx") + " is not a domain name: domain name longer than 255 characters");
}

}  // namespace
}  // namespace platform
