/*
 * Checks what ParseCertificate and FirstDnsName make of certificates built by a test factory. For
 * malformed input, helpers walk a good certificate's DER to find a part, then either overwrite
 * bytes in place, which keeps the enclosing lengths valid, or rebuild the outer elements with new
 * lengths. Signatures are not renewed after such edits, as the parser does not verify them. One
 * further test runs over the system's own bundle and is skipped when that cannot be read.
 */
#include "platform/cert/x509.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "platform/cert/der.h"
#include "platform/cert/openssl_ptr.h"
#include "platform/cert/pem.h"
#include "platform/system/file.h"
#include "testing/cert_factory.h"

namespace platform {
namespace {

using testing_support::CertOptions;
using testing_support::KeyKind;
using testing_support::MakeCert;

Instant Utc(int64_t year, int month, int day, int hour, int minute, int second) {
  return FromCivil(CivilTime{year, month, day, hour, minute, second}, 0, 0);
}

CertOptions WithCommonNames(std::vector<std::string> names) {
  CertOptions cert_options;
  cert_options.common_names = std::move(names);
  return cert_options;
}

CertOptions WithNotAfter(std::string not_after) {
  CertOptions cert_options;
  // The start lies before the earliest end used with this helper, 28 February 1900.
  // ParseCertificate only needs both times to be well formed and does not compare them.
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
    // Month, day, hour, minute and second are all different (3, 4, 5, 6, 7), so two swapped fields
    // would show.
    EXPECT_EQ(info->not_after, Utc(2031, 3, 4, 5, 6, 7));
    EXPECT_EQ(info->not_after.offset_seconds, 0);
  }
}

TEST(X509Test, CommonNameIsTheLastOfTheSubjectOrEmpty) {
  // A subject without a common name is a success with empty text, not an error. The last case has
  // characters outside ASCII, which must come back as the same UTF-8.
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

TEST(X509Test, FirstDnsNameOfTheAlternativeNames) {
  const auto with_names = [](std::string names) {
    // The subject has no common name, and an empty `names` leaves the extension out altogether,
    // which is a different path from an extension without DNS entries.
    CertOptions cert_options = WithCommonNames({});
    if (!names.empty()) cert_options.extensions.emplace_back("subjectAltName", std::move(names));
    return MakeCert(cert_options).der;
  };
  // Entries of other types are passed over and do not end the search: in the second case the DNS
  // name comes third, after an address and a mail name.
  const std::pair<std::string, std::string> cases[] = {
      {"DNS:mail.example.test,DNS:smtp.example.test", "mail.example.test"},
      {"IP:192.0.2.1,email:ops@example.test,DNS:*.example.test", "*.example.test"},
      {"IP:192.0.2.1", ""},
      {"", ""},
      // A hostile name is handed on as written; it reaches output only through the quoting writers.
      {"DNS:a\x1b[31m", "a\x1b[31m"},
  };
  for (const auto& [names, want] : cases) EXPECT_EQ(FirstDnsName(with_names(names)), want) << names;
  // Input that does not decode gives the same empty text as a certificate without DNS names, so a
  // caller cannot tell the two apart.
  EXPECT_EQ(FirstDnsName("not a certificate"), "");
  EXPECT_EQ(FirstDnsName(""), "");
}

TEST(X509Test, NotAfterCoversUtcTimeCenturiesAndGeneralizedTime) {
  // The first two cases sit on either side of the point where two-digit years change century: 49
  // is read as 2049, 50 as 1950. Years outside 1950 to 2049 need the four-digit form.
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
  const Result<CertificateInfo> last =
      ParseCertificate(MakeCert(WithNotAfter("99991231235959Z")).der);
  ASSERT_TRUE(last.has_value());
  // The largest four-digit year has to survive formatting too, not just parsing.
  EXPECT_EQ(FormatDate(last->not_after), "9999-12-31");
}

TEST(X509Test, FactoryTimeTextRoundTrips) {
  // The first two instants are the ends of the range that two-digit years can express; 1949 and
  // 9999 fall outside it, so both time forms are covered.
  for (const Instant t : {Utc(1950, 1, 1, 0, 0, 0), Utc(2049, 12, 31, 23, 59, 59),
                          Utc(1949, 6, 1, 1, 2, 3), Utc(9999, 12, 31, 23, 59, 59)}) {
    const Result<CertificateInfo> info =
        ParseCertificate(MakeCert(WithNotAfter(testing_support::Asn1Time(t))).der);
    ASSERT_TRUE(info.has_value()) << testing_support::Asn1Time(t);
    EXPECT_EQ(info->not_after, t) << testing_support::Asn1Time(t);
  }
}

// A copy of `der` with the outer SEQUENCE's length written as `length_octets`.
std::string WithOuterLength(const std::string& der, const std::string& length_octets) {
  // The factory's certificates are 256..65535 bytes long: 0x30 0x82 HI LO.
  EXPECT_EQ(static_cast<uint8_t>(der[1]), 0x82);
  // Byte 0, the tag, stays, bytes 1 to 3 give way to the new length octets, and the content from
  // byte 4 on is unchanged.
  return der.substr(0, 1) + length_octets + der.substr(4);
}

TEST(X509Test, RejectsWhatIsNotExactlyOneDerCertificate) {
  const std::string der = MakeCert({}).der;
  // HI and LO of the outer length, used again below behind 0x83 0x00: the same value with a
  // needless leading zero octet.
  const std::string body_length = der.substr(2, 2);

  CertOptions negative_serial;
  negative_serial.serial = -7;
  CertOptions duplicate_policies;
  // Twice the policy anyPolicy (2.5.29.32.0).
  duplicate_policies.extensions = {{"certificatePolicies", "DER:30:08:30:06:06:04:55:1D:20:00"},
                                   {"certificatePolicies", "DER:30:08:30:06:06:04:55:1D:20:00"}};
  CertOptions duplicate_unknown;
  // The two equal extensions have another one between them, so a check that compared only
  // neighbours would miss the pair.
  duplicate_unknown.extensions = {{"1.3.6.1.4.1.55555.1", "DER:05:00"},
                                  {"basicConstraints", "CA:FALSE"},
                                  {"1.3.6.1.4.1.55555.1", "DER:05:00"}};

  std::string bad_month = der;
  // Month 13 takes as many characters as month 12, so every DER length still holds and only the
  // time is wrong. This relies on the factory's default end date: if the text were not found,
  // replace would throw std::out_of_range.
  bad_month.replace(bad_month.find("20991231235959Z"), 15, "20991331235959Z");

  // The wanted texts also pin down the order of the checks. Trailing data is reported last, so
  // those two cases need a first certificate that passes everything else.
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
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [input, want] = cases[i];
    const Result<CertificateInfo> info = ParseCertificate(input);
    ASSERT_FALSE(info.has_value()) << "case " << i;
    EXPECT_EQ(info.error().message, want) << "case " << i;
    // OpenSSL's error queue belongs to the thread, so an entry left behind by a refused
    // certificate could be mistaken for the failure of a later, unrelated call.
    EXPECT_EQ(ERR_peek_error(), 0u) << "case " << i << " left an OpenSSL error queued";
  }
}

// The elements inside a constructed element's content, in order.
std::vector<der::Element> Children(std::string_view content) {
  std::vector<der::Element> children;
  der::Reader reader(content);
  while (const std::optional<der::Element> child = reader.Next()) children.push_back(*child);
  // The loop ends both when the content runs out and when an element cannot be read, so this
  // checks that nothing was left over.
  EXPECT_TRUE(reader.empty());
  return children;
}

// Where the parts of a factory certificate lie in its DER, found by walking its layout.
struct Layout {
  explicit Layout(const std::string& certificate) : bytes(certificate) {
    // The inner call yields the certificate element itself, the outer one its three parts: body,
    // signature algorithm and signature.
    const std::vector<der::Element> parts = Children(Children(bytes)[0].content);
    signature = parts[2];
    const std::vector<der::Element> fields = Children(parts[0].content);
    // version, serial number, signature algorithm, issuer, validity, subject, key info, extensions
    issuer = fields[3];
    subject = fields[5];
    // The key info holds the algorithm first and the key's bit string second.
    public_key = Children(fields[6].content)[1];
    // Two levels come off here, the explicit [3] wrapper and the SEQUENCE inside it. Without an
    // eighth field the vector stays empty, so callers that index it need a certificate with
    // extensions.
    if (fields.size() > 7) extensions = Children(Children(fields[7].content)[0].content);
  }
  size_t ContentOffset(const der::Element& e) const { return static_cast<size_t>(e.content.data() - bytes.data()); }
  // The identifier byte; the factory's elements have one-byte tags.
  size_t Start(const der::Element& e) const {
    const size_t n = e.content.size();
    // Steps back over the tag byte and the length octets, assuming the shortest length form and
    // content below 65536 bytes. Content of 200 bytes at offset 100 has a 3-byte header (tag,
    // 0x81, 0xC8), so its identifier is at 97.
    return ContentOffset(e) - (n < 0x80 ? 2 : n < 0x100 ? 3 : 4);
  }

  // A reference, not a copy: ContentOffset subtracts this buffer's address from that of an
  // element's content. The string must therefore outlive the Layout and stay unmodified, and a
  // temporary must not be passed.
  const std::string& bytes;
  der::Element signature{}, issuer{}, subject{}, public_key{};
  std::vector<der::Element> extensions;
};

std::string WithByte(std::string bytes, size_t offset, uint8_t value) {
  // `bytes` is the function's own copy, so the caller's string and a Layout over it stay usable,
  // and offsets found in the original hold for the result.
  bytes[offset] = static_cast<char>(value);
  return bytes;
}

// A BIT STRING given `unused` unused bits, the last of them set or clear.
std::string WithUnusedBits(const std::string& plain, const Layout& layout, const der::Element& bits,
                           uint8_t unused, bool set) {
  // The first content octet of a BIT STRING says how many low bits of the last octet are unused.
  std::string out = WithByte(plain, layout.ContentOffset(bits), unused);
  char& last = out[layout.ContentOffset(bits) + bits.content.size() - 1];
  // Bit 0 is unused for any count from 1 to 7, so setting it always breaks DER. Clearing it is
  // enough to comply only when `unused` is 1, as higher unused bits are not touched.
  last = static_cast<char>(set ? last | 1 : last & ~1);
  return out;
}

// A certificate whose one extension is critical: its BOOLEAN given `value`.
std::string WithCriticalFlag(uint8_t value) {
  CertOptions cert_options;
  cert_options.extensions = {{"1.3.6.1.4.1.55555.1", "critical,DER:05:00"}};
  const std::string plain = MakeCert(cert_options).der;
  const Layout layout(plain);
  // An extension is an identifier, an optional critical flag and a value. Index 1 is the flag only
  // because the extension was made critical above; otherwise it would be the value, which the next
  // check would catch.
  const der::Element flag = Children(layout.extensions[0].content)[1];
  EXPECT_TRUE(flag.IsUniversal(der::kBoolean));
  return WithByte(plain, layout.ContentOffset(flag), value);
}

// The whole encodings of the elements inside a constructed element's content, in order.
std::vector<std::string> RawChildren(std::string_view content) {
  std::vector<std::string> children;
  der::Reader reader(content);
  while (!reader.empty()) {
    // An element gives only its content, so the full span, header included, comes from Remaining()
    // before and after the read. Of 20 bytes, 15 remaining before and 8 after mean 7 bytes from
    // offset 5.
    const size_t start = content.size() - reader.Remaining();
    if (!reader.Next()) break;
    children.emplace_back(content.substr(start, content.size() - reader.Remaining() - start));
  }
  return children;
}

std::string Tlv(uint8_t identifier, const std::string& content) {
  std::string out(1, static_cast<char>(identifier));
  const size_t n = content.size();
  // Picks the shortest length form, as DER demands: 100 is 64, 200 is 81 C8, 300 is 82 01 2C. The
  // final octet is added below for all three. Content must stay under 65536 bytes, since only two
  // length octets are written.
  if (n >= 0x100) out += {'\x82', static_cast<char>(n >> 8)};
  else if (n >= 0x80) out += '\x81';
  out += static_cast<char>(n & 0xff);
  return out + content;
}

// The certificate put together again after `edit` has changed the fields of its body (version,
// serial number, signature algorithm, issuer, validity, subject, key info, extensions).
template <typename Edit>
std::string WithBodyFields(const std::string& certificate, Edit edit) {
  const std::vector<std::string> parts = RawChildren(Children(certificate)[0].content);
  // parts[0] is a whole encoding with its header, so one more level has to be opened to reach the
  // fields. Keeping them as raw encodings means that a field `edit` leaves alone goes back byte
  // for byte.
  std::vector<std::string> fields = RawChildren(Children(parts[0])[0].content);
  edit(fields);
  std::string body;
  for (const std::string& field : fields) body += field;
  // Both enclosing lengths are computed afresh, so `edit` may change the size of a field or add
  // one. The old signature algorithm and signature follow unchanged.
  return Tlv(0x30, Tlv(0x30, body) + parts[1] + parts[2]);
}

// An issuer unique identifier ([1] IMPLICIT BIT STRING) after the key info.
std::string WithIssuerUniqueId(const std::string& certificate, const std::string& bit_string_content) {
  return WithBodyFields(certificate, [&](std::vector<std::string>& fields) {
    // Index 7 is the place right after the key info and before the extensions, counting the
    // version as field 0. 0x81 is context-specific tag 1 in primitive form, and the content begins
    // with the count of unused bits.
    fields.insert(fields.begin() + 7, Tlv(0x81, bit_string_content));
  });
}

CertOptions WithValidity(std::string not_before, std::string not_after) {
  CertOptions cert_options;
  cert_options.not_before = std::move(not_before);
  cert_options.not_after = std::move(not_after);
  return cert_options;
}

// Encodings that OpenSSL's decoder takes but that are not DER, or not the one form RFC 5280
// allows: one small fixture each, refused with an error naming the part.
TEST(X509Test, RefusesNonDerFormsOpenSslTakes) {
  const std::string plain = MakeCert({}).der;
  const Layout layout(plain);
  // Needed for its start offset, where the SET tag 0x31 becomes 0x11 by losing the constructed bit
  // 0x20. The Name around it keeps its own tag, so this case reaches the check of the inner parts.
  const der::Element first_subject_rdn = Children(layout.subject.content)[0];

  struct Case {
    const char* name;
    std::string der;
    std::string want;
  } cases[] = {
      {"critical flag 0x01", WithCriticalFlag(0x01), "x509: malformed extension critical flag"},
      {"critical flag 0x80", WithCriticalFlag(0x80), "x509: malformed extension critical flag"},
      {"public key with a set unused bit", WithUnusedBits(plain, layout, layout.public_key, 1, true),
       "x509: malformed public key"},
      {"signature with a set unused bit", WithUnusedBits(plain, layout, layout.signature, 7, true),
       "x509: malformed signature"},
      {"issuer Name tagged primitive", WithByte(plain, layout.Start(layout.issuer), 0x10), "x509: malformed issuer"},
      {"subject RDN tagged primitive", WithByte(plain, layout.Start(first_subject_rdn), 0x11),
       "x509: malformed subject"},
      {"UTCTime without seconds", MakeCert(WithValidity("20000101000000Z", "4912312359Z")).der,
       "x509: malformed validity"},
      {"GeneralizedTime without seconds", MakeCert(WithValidity("20000101000000Z", "209912312359Z")).der,
       "x509: malformed validity"},
      {"fraction .000Z", MakeCert(WithValidity("20000101000000Z", "20991231235959.000Z")).der,
       "x509: malformed validity"},
      {"fraction .5Z", MakeCert(WithValidity("20000101000000Z", "20991231235959.5Z")).der,
       "x509: malformed validity"},
      {"GeneralizedTime offset +0100", MakeCert(WithValidity("20000101000000Z", "20991231235959+0100")).der,
       "x509: malformed validity"},
      {"UTCTime offset +0100", MakeCert(WithValidity("20000101000000Z", "491231235959+0100")).der,
       "x509: malformed validity"},
      {"not-before without seconds", MakeCert(WithValidity("0001010000Z", "20991231235959Z")).der,
       "x509: malformed validity"},
      {"unique identifier with a set unused bit", WithIssuerUniqueId(plain, std::string("\x01\xff", 2)),
       "x509: malformed unique identifier"},
      // Outside the fields named above, a flaw is found by the walk over the whole encoding.
      {"BOOLEAN 0x01 as signature algorithm parameters",
       WithBodyFields(plain,
                      [](std::vector<std::string>& fields) {
                        const std::vector<std::string> algorithm = RawChildren(Children(fields[2])[0].content);
                        // Keeps the algorithm identifier and puts a BOOLEAN of value 0x01 behind
                        // it, where DER knows only 0x00 and 0xFF. FieldFlaw does not look into
                        // this field, so the error is the general one.
                        fields[2] = Tlv(0x30, algorithm[0] + std::string("\x01\x01\x01", 3));
                      }),
       "x509: malformed certificate"},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const unsigned char*>(c.der.data());
    // If OpenSSL refused the fixture as well, the refusal below would say nothing about the
    // stricter checks added on top of its decoder.
    const OpenSslPtr<X509, X509_free> lenient(d2i_X509(nullptr, &p, static_cast<long>(c.der.size())));
    EXPECT_NE(lenient, nullptr) << c.name << ": the fixture should be one that OpenSSL takes";
    // Drops whatever the lenient decode queued, so that ParseCertificate starts from an empty
    // queue.
    ERR_clear_error();
    const Result<CertificateInfo> info = ParseCertificate(c.der);
    ASSERT_FALSE(info.has_value()) << c.name;
    EXPECT_EQ(info.error().message, c.want) << c.name;
  }
}

// The forms next to those refused that are DER and stay accepted.
TEST(X509Test, AcceptsTheDerFormsBesideThem) {
  const std::string plain = MakeCert({}).der;
  const Layout layout(plain);
  // These guard against checks that refuse too much. In the identifier case 0x04 declares four
  // unused bits, and the low four bits of 0xF0 are indeed clear. The unchanged rebuild shows that
  // WithBodyFields adds no flaw of its own, so refusals of its other outputs come from the edit.
  const std::pair<const char*, std::string> cases[] = {
      {"critical flag 0xFF", WithCriticalFlag(0xff)},
      {"critical flag 0x00 written out", WithCriticalFlag(0x00)},
      {"public key with a clear unused bit", WithUnusedBits(plain, layout, layout.public_key, 1, false)},
      {"unique identifier with clear unused bits", WithIssuerUniqueId(plain, std::string("\x04\xf0", 2))},
      {"put together again unchanged", WithBodyFields(plain, [](std::vector<std::string>&) {})},
  };
  for (const auto& [name, input] : cases) {
    const Result<CertificateInfo> info = ParseCertificate(input);
    EXPECT_TRUE(info.has_value()) << name << ": " << info.error().message;
  }
}

// Every certificate of the system bundle, as ca-certificates installs it, parses.
TEST(X509Test, SystemBundleParses) {
  const Result<std::string> text = ReadFile("/etc/ssl/certs/ca-certificates.crt");
  if (!text) GTEST_SKIP() << text.error().message;
  std::string_view rest = *text;
  int parsed = 0;
  for (size_t end; (end = rest.find("-----END CERTIFICATE-----")) != std::string_view::npos;) {
    // Moves past the marker, so that the slice holds one complete block and the next search starts
    // behind it instead of finding the same marker again.
    end += std::string_view("-----END CERTIFICATE-----").size();
    const std::optional<std::string> der = FirstPemBlock(rest.substr(0, end));
    rest.remove_prefix(end);
    ASSERT_TRUE(der.has_value());
    const Result<CertificateInfo> info = ParseCertificate(*der);
    EXPECT_TRUE(info.has_value()) << "certificate " << parsed << ": " << info.error().message;
    ++parsed;
  }
  // A readable file without any END marker would otherwise pass with nothing parsed.
  EXPECT_GT(parsed, 0);
}

TEST(X509Test, CaIssuedLocalhostCertificateParses) {
  const testing_support::TestCert ca = MakeCert(testing_support::CaOptions());
  CertOptions cert_options = testing_support::LocalhostOptions();
  cert_options.key = KeyKind::kRsa;
  // Issuer and subject differ here, so a parser that took the name from the wrong one would report
  // the CA's name for the leaf.
  const testing_support::TestCert leaf = MakeCert(cert_options, &ca);
  const Result<CertificateInfo> info = ParseCertificate(leaf.der);
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->common_name, "localhost");
  const Result<CertificateInfo> ca_info = ParseCertificate(ca.der);
  ASSERT_TRUE(ca_info.has_value()) << ca_info.error().message;
  EXPECT_EQ(ca_info->common_name, "lapsewatch test CA");
}

}  // namespace
}  // namespace platform
