#include "platform/cert/pem.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/cert_factory.h"

namespace platform {
namespace {

// Standard base64 of `bytes`, wrapped at 64 columns, each line ended by `eol`.
std::string Base64Lines(const std::string& bytes, const std::string& eol = "\n") {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  std::string lines;
  for (size_t i = 0; i < text.size(); i += 64) lines += text.substr(i, 64) + eol;
  return lines;
}

std::string Block(const std::string& label, const std::string& bytes,
                  const std::string& eol = "\n") {
  return "-----BEGIN " + label + "-----" + eol + Base64Lines(bytes, eol) + "-----END " + label +
         "-----" + eol;
}

const std::string kFirst = "first payload: \x01\x02\xff, long enough to wrap over two lines...";
const std::string kSecond = "second payload";

struct PemCase {
  const char* name;
  std::string content;
  std::optional<std::string> want;
};

TEST(PemTest, FindsTheFirstWellFormedBlock) {
  const std::string first = Block("CERTIFICATE", kFirst);
  const std::string second = Block("CERTIFICATE", kSecond);
  const PemCase cases[] = {
      {"single block", first, kFirst},
      {"descriptive text before the block",
       "Certificate:\n    Data:\n        Version: 3 (0x2)\n        Subject: CN = x\n" + first,
       kFirst},
      {"CRLF line ends", Block("CERTIFICATE", kFirst, "\r\n"), kFirst},
      {"no newline after END", first.substr(0, first.size() - 1), kFirst},
      {"blanks after the boundaries and inside the base64",
       "-----BEGIN X-----  \t\n" + Base64Lines("ab") .insert(1, " \t ") + "-----END X----- \n",
       "ab"},
      {"key block first, whatever its label", Block("PRIVATE KEY", kSecond) + first, kSecond},
      {"chain gives the first", first + "\n" + second, kFirst},
      {"BEGIN without END, then a good block",
       "-----BEGIN CERTIFICATE-----\nAAAA\n" + second, kSecond},
      {"END with another label, then a good block",
       "-----BEGIN CERTIFICATE-----\nAAAA\n-----END X509 CRL-----\n" + second, kSecond},
      {"bad base64 character, then a good block",
       "-----BEGIN CERTIFICATE-----\nAA*A\n-----END CERTIFICATE-----\n" + second, kSecond},
      {"'=' in the middle, then a good block",
       "-----BEGIN CERTIFICATE-----\naGk=aGk=\n-----END CERTIFICATE-----\n" + second, kSecond},
      {"missing padding, then a good block",
       "-----BEGIN CERTIFICATE-----\naGk\n-----END CERTIFICATE-----\n" + second, kSecond},
      {"text that is not base64 inside the block",
       "-----BEGIN CERTIFICATE-----\nhello, world\n-----END CERTIFICATE-----\n", std::nullopt},
      {"headers and an empty line before the base64",
       "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
       "DEK-Info: AES-128-CBC,0123456789ABCDEF\n\n" +
           Base64Lines(kFirst) + "-----END RSA PRIVATE KEY-----\n",
       kFirst},
      {"headers without an empty line after them",
       "-----BEGIN X-----\nComment: one\nComment:two\n" + Base64Lines(kSecond) + "-----END X-----\n",
       kSecond},
      {"blanks before the base64, after the empty line",
       "-----BEGIN X-----\nComment: one\n\n  " + Base64Lines(kSecond) + "-----END X-----\n",
       kSecond},
      // Header lines are "key: value" and nothing else: any other line among them spoils the
      // block, and the search goes on after it.
      {"a continuation line among the headers",
       "-----BEGIN X-----\nComment: a long\n  comment\n" + Base64Lines(kFirst) +
           "-----END X-----\n" + second,
       kSecond},
      {"a continuation line starting with a tab",
       "-----BEGIN X-----\nComment: a long\n\tcomment\n\n" + Base64Lines(kFirst) + "-----END X-----\n",
       std::nullopt},
      {"a header line with an empty key",
       "-----BEGIN X-----\n: value\n\n" + Base64Lines(kFirst) + "-----END X-----\n", std::nullopt},
      {"a header line whose key holds a space",
       "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nDEK Info: x\n\n" + Base64Lines(kFirst) +
           "-----END X-----\n",
       std::nullopt},
      {"a colon after the base64 has begun",
       "-----BEGIN X-----\n" + Base64Lines(kSecond) + "Comment: late\n-----END X-----\n",
       std::nullopt},
      {"empty body", "-----BEGIN X-----\n-----END X-----\n", ""},
      {"BEGIN without END only", "-----BEGIN CERTIFICATE-----\n" + Base64Lines(kFirst),
       std::nullopt},
      {"no block", "just some text\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"BEGIN not at the start of a line", "x -----BEGIN X-----\nYWI=\n-----END X-----\n",
       std::nullopt},
  };
  for (const PemCase& c : cases) {
    EXPECT_EQ(FirstPemBlock(c.content), c.want) << c.name;
  }
}

// Blocks of other labels are passed over, well formed or not; a spoilt block of the label
// wanted is skipped as FirstPemBlock skips it.
TEST(PemTest, FirstBlockOfALabel) {
  const std::string crl = Block("X509 CRL", kFirst);
  const PemCase cases[] = {
      {"certificate before the list", Block("CERTIFICATE", kSecond) + crl, kFirst},
      {"the first of two lists", crl + Block("X509 CRL", kSecond), kFirst},
      {"bad base64 in the first list", "-----BEGIN X509 CRL-----\nAA*A\n-----END X509 CRL-----\n" +
                                           Block("X509 CRL", kSecond),
       kSecond},
      {"a list without END, then another label", "-----BEGIN X509 CRL-----\nAAAA\n" + Block("CERTIFICATE", kSecond),
       std::nullopt},
      {"a label that only begins alike", Block("X509 CRL2", kSecond), std::nullopt},
      {"only another label", Block("CERTIFICATE", kSecond), std::nullopt},
  };
  for (const PemCase& c : cases) {
    EXPECT_EQ(FirstPemBlockLabelled(c.content, "X509 CRL"), c.want) << c.name;
  }
}

TEST(PemTest, CertificateFactoryOutputDecodesToItsDer) {
  const testing_support::TestCert cert = testing_support::MakeCert({});
  EXPECT_EQ(FirstPemBlock(cert.pem), cert.der);
  EXPECT_TRUE(FirstPemBlock(cert.key_pem).has_value());
}

TEST(PemTest, Base64IsStrict) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGk=", "hi"},
      {"aA==", "h"},
      {"aGVs\r\n bG8 =\t", "hello"},
      {"aGk", std::nullopt},       // padding required
      {"aG=k", std::nullopt},      // '=' in the middle
      {"aGk=aGk=", std::nullopt},  // data after padding
      {"aGk==", std::nullopt},
      {"a===", std::nullopt},
      {"====", std::nullopt},
      {"aGk-", std::nullopt},  // URL-safe alphabet is not base64 here
      {"aGk\v", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(DecodeBase64(text), want) << text;
  }
}

}  // namespace
}  // namespace platform
