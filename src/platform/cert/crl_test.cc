/*
 * Runs ParseCrl over lists made in two ways and compares the issuer text, the next update or the
 * exact error. CrlAuthority supplies ordinary lists, which reach the parser through DerOf or
 * ToDer; BuiltCrl signs lists in process from raw time texts. The refusal test gets several of its
 * inputs by cutting, extending or re-encoding a good list, and also checks that a failed parse
 * leaves OpenSSL's error queue empty.
 */
#include "platform/cert/crl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/cert/openssl_ptr.h"
#include "platform/cert/pem.h"
#include "testing/cert_factory.h"
#include "testing/crl_authority.h"

namespace platform {
namespace {

using testing_support::CrlAuthority;

Instant Utc(int64_t year, int month, int day, int hour, int minute, int second) {
  return FromCivil(CivilTime{year, month, day, hour, minute, second}, 0, 0);
}

// A missing block is recorded as a failure and gives an empty string, so the caller carries on to
// ParseCrl instead of reading an empty optional.
std::string DerOf(const std::string& pem) {
  std::optional<std::string> der = FirstPemBlockLabelled(pem, "X509 CRL");
  EXPECT_TRUE(der.has_value()) << pem;
  return der.value_or("");
}

// The display name: the last common name of the issuer, else its last organisation, else the
// whole name; the date: nextUpdate, in the past for a stale list.
TEST(CrlTest, IssuerNameAndNextUpdateOfListsOpensslMakes) {
  // Fixed dates make the expected instant exact: 20200201123456Z has to come back as 2020-02-01
  // 12:34:56.
  const std::vector<std::string> stale = {"-crl_lastupdate", "20200101000000Z", "-crl_nextupdate", "20200201123456Z"};
  const struct {
    std::string subject;
    std::vector<std::string> args;
    std::string name;
    Instant next_update;
  } cases[] = {
      {"/O=Example Org/CN=Example CA", stale, "Example CA", Utc(2020, 2, 1, 12, 34, 56)},
      {"/CN=first/O=Org/CN=last", stale, "last", Utc(2020, 2, 1, 12, 34, 56)},
      {"/C=DE/O=First Org/O=Only Org", stale, "Only Org", Utc(2020, 2, 1, 12, 34, 56)},
      {"/C=DE/OU=Ops/L=Zürich", stale, "C = DE, OU = Ops, L = Zürich", Utc(2020, 2, 1, 12, 34, 56)},
      // 2050 on is a GeneralizedTime.
      {"/CN=Far CA", {"-crl_lastupdate", "20200101000000Z", "-crl_nextupdate", "20510304050607Z"}, "Far CA",
       Utc(2051, 3, 4, 5, 6, 7)},
  };
  for (const auto& c : cases) {
    const CrlAuthority authority(c.subject);
    const std::string der = DerOf(authority.Crl(c.args));
    const Result<CrlInfo> info = ParseCrl(der);
    ASSERT_TRUE(info.has_value()) << c.subject << ": " << info.error().message;
    EXPECT_EQ(info->issuer, c.name) << c.subject;
    EXPECT_EQ(info->next_update, c.next_update) << c.subject;
    EXPECT_EQ(info->next_update.offset_seconds, 0);
  }
}

// A list naming revoked certificates, its next update some hours ahead, from openssl's DER.
TEST(CrlTest, ListWithRevokedEntriesInDer) {
  CrlAuthority authority;
  authority.RevokeOne();
  authority.RevokeOne();
  // The list is made at some moment between `before` and `after`, so its next update can only be
  // bounded. Its times hold whole seconds, hence the slack: a list made at 10:00:00.7 may name
  // 15:00:00, which is 0.7 s less than five hours after `before`.
  const Instant before = Now();
  const std::string der = authority.ToDer(authority.Crl({"-crlhours", "5"}));
  const Instant after = Now();
  const Result<CrlInfo> info = ParseCrl(der);
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->issuer, "lapsewatch test CRL CA");
  constexpr int64_t kFiveHours = 5 * 3600 * kNanosPerSecond;
  EXPECT_GE(info->next_update, AddNanos(before, kFiveHours - kNanosPerSecond));
  EXPECT_LE(info->next_update, AddNanos(after, kFiveHours + kNanosPerSecond));
}

// Lists that openssl ca cannot make: built and signed here with the times given as text, which
// OpenSSL writes out as they are. No next update; times in forms RFC 5280 does not allow.
std::string BuiltCrl(const std::string& this_update, const std::optional<std::string>& next_update) {
  const OpenSslPtr<X509_CRL, X509_CRL_free> crl(X509_CRL_new());
  const OpenSslPtr<X509_NAME, X509_NAME_free> issuer(X509_NAME_new());
  const OpenSslPtr<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  const auto name = reinterpret_cast<const unsigned char*>("Built CA");
  EXPECT_EQ(X509_NAME_add_entry_by_txt(issuer.get(), "CN", MBSTRING_ASC, name, -1, -1, 0), 1);
  // ASN1_STRING_set stores the bytes without looking at their form, which is how a malformed time
  // gets into the list. The type is GeneralizedTime whatever the text.
  const auto time = [](const std::string& text) {
    OpenSslPtr<ASN1_TIME, ASN1_TIME_free> t(ASN1_STRING_type_new(V_ASN1_GENERALIZEDTIME));
    EXPECT_EQ(ASN1_STRING_set(t.get(), text.data(), static_cast<int>(text.size())), 1);
    return t;
  };
  // The encoded version counts from zero, so 1 stands for a version 2 list.
  EXPECT_EQ(X509_CRL_set_version(crl.get(), 1), 1);
  EXPECT_EQ(X509_CRL_set_issuer_name(crl.get(), issuer.get()), 1);
  // The set1 call keeps a copy, so the temporary time may be freed at the end of the statement.
  EXPECT_EQ(X509_CRL_set1_lastUpdate(crl.get(), time(this_update).get()), 1);
  if (next_update) {
    EXPECT_EQ(X509_CRL_set1_nextUpdate(crl.get(), time(*next_update).get()), 1);
  }
  EXPECT_GT(X509_CRL_sign(crl.get(), key.get(), EVP_sha256()), 0);
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl.get(), &der);
  // With `der` null, i2d_X509_CRL allocates the buffer itself; `owned` keeps it until the return
  // statement has copied the bytes into the string.
  const OpenSslMemory<> owned(der);
  EXPECT_GT(length, 0);
  return std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
}

TEST(CrlTest, ListWithoutNextUpdateHasUnknownExpiry) {
  const Result<CrlInfo> info = ParseCrl(BuiltCrl("20240101000000Z", std::nullopt));
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->issuer, "Built CA");
  EXPECT_TRUE(info->next_update.IsZero());
}

TEST(CrlTest, RefusesWhatIsNotExactlyOneDerList) {
  const CrlAuthority authority;
  const std::string der = DerOf(authority.Crl({"-crldays", "7"}));
  // The outer length in its long form, one byte longer than DER allows; OpenSSL takes it.
  ASSERT_EQ(static_cast<uint8_t>(der[1]), 0x81);
  // The length bytes 81 LL become 82 00 LL: the same value in one more byte. The explicit count of
  // 2 keeps the zero byte, which would otherwise end the literal.
  const std::string long_length = der.substr(0, 1) + std::string("\x82\x00", 2) + der.substr(2);

  // Each input has to get past the checks that come before the one it names. The bad times fail on
  // length, as a GeneralizedTime needs 15 characters: the fraction makes 17, the offset 19, and
  // the missing seconds leave 13.
  const std::pair<std::string, std::string> cases[] = {
      {"", "crl: not a certificate revocation list"},
      {"<html><body>Not here</body></html>\n", "crl: not a certificate revocation list"},
      {authority.cert_pem(), "crl: not a certificate revocation list"},
      {testing_support::MakeCert({}).der, "crl: not a certificate revocation list"},
      {der.substr(0, der.size() - 1), "crl: not a certificate revocation list"},
      {der + '\0', "crl: trailing data"},
      {der + der, "crl: trailing data"},
      {long_length, "crl: malformed CRL"},
      {BuiltCrl("20240101000000.5Z", "20250101000000Z"), "crl: malformed thisUpdate"},
      {BuiltCrl("20240101000000Z", "20250101000000+0100"), "crl: malformed nextUpdate"},
      {BuiltCrl("20240101000000Z", "202501010000Z"), "crl: malformed nextUpdate"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Result<CrlInfo> info = ParseCrl(cases[i].first);
    ASSERT_FALSE(info.has_value()) << "case " << i;
    EXPECT_EQ(info.error().message, cases[i].second) << "case " << i;
    // The queue belongs to the thread and outlives the call, so an error left by one parse could
    // be mistaken for the result of a later OpenSSL call.
    EXPECT_EQ(ERR_peek_error(), 0u) << "case " << i << " left an OpenSSL error queued";
  }
}

}  // namespace
}  // namespace platform
