/*
 * Exercises ParseCertificate and CertificateInfoOf with certificates that MakeCert builds for each
 * case, so no fixture files are needed. A test fills a CertOptions, takes the DER bytes of the
 * result and compares the parsed common name and not-after instant with the values it put in.
 * Rejected input is covered by altering good DER bytes or by asking the factory for a certificate
 * that breaks a rule. The tests share no state except OpenSSL's error queue, which a failed parse
 * is expected to leave empty.
 */
#include "platform/x509.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "testing/cert_factory.h"

namespace platform {
namespace {

using testsupport::CertOptions;
using testsupport::KeyKind;
using testsupport::MakeCert;

// The last argument of FromCivil is the zone offset in seconds, so the civil time is taken as UTC.
Instant Utc(int64_t year, int month, int day, int hour, int minute, int second) {
  return FromCivil(CivilTime{year, month, day, hour, minute, second}, 0, 0);
}

CertOptions WithCommonNames(std::vector<std::string> names) {
  CertOptions cert_options;
  cert_options.common_names = std::move(names);
  return cert_options;
}

// The start is moved back to 1900 so that even the earliest end used here, 28 February 1900, still
// comes after it.
CertOptions WithNotAfter(std::string not_after) {
  CertOptions cert_options;
  cert_options.not_before = "19000101000000Z";
  cert_options.not_after = std::move(not_after);
  return cert_options;
}

TEST(X509Test, ReadsCommonNameAndNotAfterForEcAndRsaKeys) {
  for (const KeyKind key : {KeyKind::kEc, KeyKind::kRsa}) {
    CertOptions cert_options;
    cert_options.key = key;
    cert_options.common_names = {"example.test"};
    cert_options.not_after = "20310304050607Z";
    const Result<CertificateInfo> info = ParseCertificate(MakeCert(cert_options).der);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->common_name, "example.test");
    EXPECT_EQ(info->not_after, Utc(2031, 3, 4, 5, 6, 7));
    // Equality of instants compares the moment and not the zone, so the offset needs a check of
    // its own.
    EXPECT_EQ(info->not_after.offset_seconds, 0);
  }
}

TEST(X509Test, CommonNameIsTheLastOfTheSubjectOrEmpty) {
  // With several common names the last one wins. A subject without any is still a valid
  // certificate and gives an empty name, not an error. The third case shows that UTF-8 text comes
  // through byte for byte.
  const std::pair<CertOptions, std::string> cases[] = {
      {WithCommonNames({"first", "second", "last"}), "last"},
      {WithCommonNames({}), ""},
      {WithCommonNames({"Zürich ✓"}), "Zürich ✓"},
  };
  for (const auto& [cert_options, want] : cases) {
    const Result<CertificateInfo> info = ParseCertificate(MakeCert(cert_options).der);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->common_name, want);
  }
}

TEST(X509Test, NotAfterCoversUtcTimeCenturiesAndGeneralizedTime) {
  // Texts of 13 characters have a two-digit year, those of 15 a four-digit one. The first two are
  // the ends of the range that two-digit years can express, 1950 to 2049. The years 1900 and 2050
  // lie outside it and need the long form.
  const std::pair<std::string, Instant> cases[] = {
      {"500101000000Z", Utc(1950, 1, 1, 0, 0, 0)},     // UTCTime 50..99 is 19xx
      {"491231235959Z", Utc(2049, 12, 31, 23, 59, 59)},  // UTCTime 00..49 is 20xx
      {"99991231235959Z", Utc(9999, 12, 31, 23, 59, 59)},
      {"19000228120000Z", Utc(1900, 2, 28, 12, 0, 0)},
      {"20500101000000Z", Utc(2050, 1, 1, 0, 0, 0)},
  };
  for (const auto& [text, want] : cases) {
    const Result<CertificateInfo> info = ParseCertificate(MakeCert(WithNotAfter(text)).der);
    ASSERT_TRUE(info.has_value()) << text << ": " << info.error().message;
    EXPECT_EQ(info->not_after, want) << text;
  }
  // The largest four-digit year must also survive formatting, without spilling into a fifth digit.
  const Result<CertificateInfo> last =
      ParseCertificate(MakeCert(WithNotAfter("99991231235959Z")).der);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(FormatDate(last->not_after), "9999-12-31");
}

TEST(X509Test, FactoryTimeTextRoundTrips) {
  // The instants lie on both sides of the two-digit-year window: 1949 falls just before it, 9999
  // far after it. Text written with the wrong century would parse to an instant a hundred years
  // off.
  for (const Instant t : {Utc(1950, 1, 1, 0, 0, 0), Utc(2049, 12, 31, 23, 59, 59),
                          Utc(1949, 6, 1, 1, 2, 3), Utc(9999, 12, 31, 23, 59, 59)}) {
    const Result<CertificateInfo> info =
        ParseCertificate(MakeCert(WithNotAfter(testsupport::Asn1Time(t))).der);
    ASSERT_TRUE(info.has_value()) << testsupport::Asn1Time(t);
    EXPECT_EQ(info->not_after, t) << testsupport::Asn1Time(t);
  }
}

// A copy of `der` with the outer SEQUENCE's length written as `length_octets`.
std::string WithOuterLength(const std::string& der, const std::string& length_octets) {
  // The factory's certificates are 256..65535 bytes long: 0x30 0x82 HI LO.
  EXPECT_EQ(static_cast<uint8_t>(der[1]), 0x82);
  // Keeps the tag byte, drops the three old length bytes at offsets 1 to 3 and resumes with the
  // content at offset 4. The content is unchanged, so a rejection can be due only to how the
  // length is written.
  return der.substr(0, 1) + length_octets + der.substr(4);
}

TEST(X509Test, RejectsWhatIsNotExactlyOneDerCertificate) {
  const std::string der = MakeCert({}).der;
  // The two bytes HI LO after 0x82. Written again behind 0x83 0x00 they state the same length in
  // three bytes, where DER demands the shortest form.
  const std::string body_length = der.substr(2, 2);

  CertOptions negative_serial;
  negative_serial.serial = -7;
  CertOptions duplicate_policies;
  // Twice the policy anyPolicy (2.5.29.32.0).
  duplicate_policies.extensions = {{"certificatePolicies", "DER:30:08:30:06:06:04:55:1D:20:00"},
                                   {"certificatePolicies", "DER:30:08:30:06:06:04:55:1D:20:00"}};
  // The repeated extension has an identifier that OpenSSL does not know, and another extension
  // stands between the two, so comparing neighbours or known extensions alone would miss it.
  CertOptions duplicate_unknown;
  duplicate_unknown.extensions = {{"1.3.6.1.4.1.55555.1", "DER:05:00"},
                                  {"basicConstraints", "CA:FALSE"},
                                  {"1.3.6.1.4.1.55555.1", "DER:05:00"}};

  // Month 13 replaces month 12 with the same 15 characters, so every enclosing DER length stays
  // right and only the date is bad. The text must match the factory's default end of validity: if
  // it is not found, replace throws std::out_of_range.
  std::string bad_month = der;
  bad_month.replace(bad_month.find("20991231235959Z"), 15, "20991331235959Z");

  // Extra bytes after a complete certificate get a message of their own, while a missing last byte
  // is malformed. Inputs holding a zero byte are built with an explicit length or from a char,
  // since a plain literal would end at the zero.
  const std::pair<std::string, std::string> cases[] = {
      {der + '\0', "x509: trailing data"},
      {der + der, "x509: trailing data"},
      {"", "x509: malformed certificate"},
      {"<!DOCTYPE html>\n<html><body>Not here</body></html>\n", "x509: malformed certificate"},
      {MakeCert({}).pem, "x509: malformed certificate"},
      {der.substr(0, der.size() - 1), "x509: malformed certificate"},
      {std::string("\x30\x00", 2), "x509: malformed certificate"},
      // BER forms of the outer length: indefinite, and longer than needed.
      {WithOuterLength(der, "\x80") + std::string(2, '\0'), "x509: malformed certificate"},
      {WithOuterLength(der, std::string("\x83\x00", 2) + body_length),
       "x509: malformed certificate"},
      {bad_month, "x509: malformed validity"},
      {MakeCert(negative_serial).der, "x509: negative serial number"},
      {MakeCert(duplicate_policies).der, "x509: certificate contains duplicate extensions"},
      {MakeCert(duplicate_unknown).der, "x509: certificate contains duplicate extensions"},
  };
  // Counted by index because most inputs are binary and would be unreadable in a failure message.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [input, want] = cases[i];
    const Result<CertificateInfo> info = ParseCertificate(input);
    ASSERT_FALSE(info.has_value()) << "case " << i;
    EXPECT_EQ(info.error().message, want) << "case " << i;
    // The queue belongs to the thread, so an entry left here could be taken for the failure of a
    // later, unrelated OpenSSL call.
    EXPECT_EQ(ERR_peek_error(), 0u) << "case " << i << " left an OpenSSL error queued";
  }
}

TEST(X509Test, CaIssuedLocalhostCertificateParses) {
  const testsupport::TestCert ca = MakeCert(testsupport::CaOptions());
  CertOptions cert_options = testsupport::LocalhostOptions();
  cert_options.key = KeyKind::kRsa;
  // Issuer and subject differ in this certificate, so the name expected below shows that the
  // subject is the one read.
  const testsupport::TestCert leaf = MakeCert(cert_options, &ca);
  const Result<CertificateInfo> info = ParseCertificate(leaf.der);
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->common_name, "localhost");
  const Result<CertificateInfo> ca_info = ParseCertificate(ca.der);
  ASSERT_TRUE(ca_info.has_value()) << ca_info.error().message;
  EXPECT_EQ(ca_info->common_name, "lapsewatch test CA");
}

// Lets unique_ptr release the certificate with X509_free, also when an ASSERT returns early.
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};

TEST(X509Test, CertificateInfoOfAnOpensslObjectMatchesTheDerParse) {
  CertOptions cert_options = WithCommonNames({"a", "held by OpenSSL"});
  cert_options.not_after = "99991231235959Z";
  const std::string der = MakeCert(cert_options).der;
  // d2i_X509 moves the pointer it is given past the bytes it consumed, so it gets a separate
  // variable.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_NE(cert, nullptr);
  // The certificate is only lent to the call; the unique_ptr still owns and frees it.
  const Result<CertificateInfo> info = CertificateInfoOf(cert.get());
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->common_name, "held by OpenSSL");
  EXPECT_EQ(info->not_after, Utc(9999, 12, 31, 23, 59, 59));
}

}  // namespace
}  // namespace platform
