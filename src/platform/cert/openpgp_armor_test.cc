/*
 * Runs the armour decoder on text that gpg itself wrote and on edited copies of it. One key is
 * exported twice, as armour and as binary, so the binary export serves as the expected result. The
 * exports are made once for the suite and only read afterwards; a test that needs another form
 * builds its own copy, partly through the fixture's helpers.
 */
#include "platform/cert/openpgp_armor.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/gpg_home.h"

namespace platform::openpgp {
namespace {

// gpg's own armour and binary export of one key: the armour's base64 lines, its checksum line
// and the binary data they stand for.
class OpenPgpArmorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gpg_ = new testing_support::GpgHome;
    const std::string key = gpg_->GenerateKey("Armour <armour@example.org>", "ed25519", "sign", "never");
    armored_ = gpg_->Export({key}, true);
    binary_ = gpg_->Export({key}, false);
  }
  static void TearDownTestSuite() { delete gpg_; }

  // The armour with `replace` put in place of `what`.
  static std::string With(const std::string& what, const std::string& replace) {
    std::string text = armored_;
    const size_t at = text.find(what);
    // A pattern that gpg's output lacks gives a text of its own, so the case cannot quietly run on
    // unchanged armour.
    if (at == std::string::npos) return "(" + what + " not found)";
    return text.replace(at, what.size(), replace);
  }
  static std::string ChecksumLine() {
    const size_t end = armored_.find("\n-----END");
    // The search starts at end - 1 because `end` is itself a newline and would be found first. In
    // "...\n=abcd\n-----END" it stops at the newline before "=", and "=abcd" is returned without
    // its line end.
    const size_t start = armored_.rfind('\n', end - 1) + 1;
    return armored_.substr(start, end - start);
  }

  static testing_support::GpgHome* gpg_;
  static std::string armored_, binary_;
};
testing_support::GpgHome* OpenPgpArmorTest::gpg_ = nullptr;
std::string OpenPgpArmorTest::armored_, OpenPgpArmorTest::binary_;

struct ArmorCase {
  const char* name;
  std::string content;
  std::string want;  // the binary data, or the error
};

TEST_F(OpenPgpArmorTest, DecodesWhatGpgWritesInTheFormsItMayTake) {
  std::string crlf;
  for (const char c : armored_) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string checksum = ChecksumLine();
  std::string bad_checksum = checksum;
  // Position 0 is "=", so position 1 is the first checksum character. It becomes another base64
  // letter, which keeps the line well formed and leaves only the value wrong.
  bad_checksum[1] = bad_checksum[1] == 'A' ? 'B' : 'A';
  // With this newline included, begin + "\n" matches the BEGIN line and the empty line after it;
  // putting back `begin` alone drops the empty line.
  const std::string begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n";
  const ArmorCase cases[] = {
      {"as gpg writes it", armored_, binary_},
      {"CRLF line ends", crlf, binary_},
      {"a byte-order mark before the BEGIN line", "\xEF\xBB\xBF" + armored_, binary_},
      {"text before and after", "Here is my key:\n\n" + armored_ + "\nThanks.\n", binary_},
      {"header lines", With(begin + "\n", begin + "Version: GnuPG v2\nComment: a key\n\n"), binary_},
      {"header lines without the empty line", With(begin + "\n", begin + "Comment: a key\n"), binary_},
      {"no empty line and no headers", With(begin + "\n", begin), binary_},
      {"no checksum line", With(checksum + "\n", ""), binary_},
      {"two blocks one after the other", armored_ + armored_, binary_ + binary_},
      {"a cleartext signed message is passed over",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\ntext\n" + armored_, binary_},
      {"a checksum that does not match", With(checksum, bad_checksum), "openpgp: armour: checksum does not match"},
      {"base64 after the checksum", With(checksum + "\n", checksum + "\nAAAA\n"), "openpgp: armour: bad base64"},
      {"a character outside base64", With("\n=", "!\n="), "openpgp: armour: bad base64"},
      {"no END line", armored_.substr(0, armored_.find("-----END")), "openpgp: armour: no END line after a BEGIN line"},
  };
  for (const ArmorCase& c : cases) {
    const Result<std::string> got = Dearmor(c.content);
    // Data and error text share one string, so a case also fails when decoding succeeds where an
    // error is wanted.
    EXPECT_EQ(got ? *got : got.error().message, c.want) << c.name;
  }
}

TEST_F(OpenPgpArmorTest, FindsTheBeginLineAnywhere) {
  EXPECT_TRUE(HasArmor(armored_));
  EXPECT_TRUE(HasArmor("\xEF\xBB\xBF" + armored_));
  EXPECT_TRUE(HasArmor("text\r\n" + armored_));
  EXPECT_FALSE(HasArmor(binary_));
  EXPECT_FALSE(HasArmor("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_FALSE(HasArmor(" -----BEGIN PGP PUBLIC KEY BLOCK-----\n"));  // not at the start of a line
}

}  // namespace
}  // namespace platform::openpgp
