/*
 * Runs the check on key rings that gpg itself made under a set clock, so that every expected date
 * is fixed. The suite setup creates the keys and writes all the ring files once; the tests only
 * read them, each walking a table of arguments and comparing the result, flattened to one string
 * by Describe, with the text wanted.
 */
#include "resource/openpgp.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/gpg_home.h"
#include "testing/temp_dir.h"

namespace resource {
namespace {

using testing_support::GpgHome;

constexpr int64_t kDay = 86400;

// Keys made by gpg, each exported to a ring file of its own, and rings of several.
class OpenPgpCheckTest : public ::testing::Test {
 protected:
  // The order of steps matters: each SetTime governs the gpg operations after it, and a key must
  // exist before it gets a subkey, is revoked or is exported.
  static void SetUpTestSuite() {
    gpg_ = new GpgHome;
    gpg_->SetTime("20260101T000000");
    // The primary key may only certify and lasts 50 days, to 2026-02-20. What bounds signing is
    // its subkey below, whose 10 days end on 2026-01-11.
    soon_ = gpg_->GenerateKey("Soon <soon@example.org>", "ed25519", "cert", "seconds=" + std::to_string(50 * kDay));
    soon_subkey_ = gpg_->AddSubkey(soon_, "ed25519", "sign", "seconds=" + std::to_string(10 * kDay));
    // 100 days from 2026-01-01 is 2026-04-11.
    later_ = gpg_->GenerateKey("Later <later@example.org>", "ed25519", "sign", "seconds=" + std::to_string(100 * kDay));
    never_ = gpg_->GenerateKey("Never <never@example.org>", "ed25519", "sign", "never");
    revoked_ = gpg_->GenerateKey("Revoked <revoked@example.org>", "ed25519", "sign", "never");
    gpg_->SetTime("20200101T000000");
    // 864000 seconds are 10 days, so this key ended on 2020-01-11.
    expired_ = gpg_->GenerateKey("Expired <expired@example.org>", "ed25519", "sign", "seconds=864000");
    // Moves the clock on before revoking, so that the revocation date in the messages, 2026-03-01,
    // differs from the creation date.
    gpg_->SetTime("20260301T100000");
    gpg_->Revoke(revoked_);
    dir_ = new testing_support::TempDir;
    const auto ring = [](const std::string& name, const std::vector<std::string>& keys, bool armor) {
      dir_->Write(name, gpg_->Export(keys, armor));
    };
    // The key that ends first stands last here, so taking the ring's first key would fail the
    // test.
    ring("later-soon.gpg", {later_, soon_}, false);
    ring("later-soon.asc", {later_, soon_}, true);
    ring("with-expired.gpg", {later_, expired_, soon_}, false);
    ring("revoked-first.asc", {revoked_, later_}, true);
    ring("revoked.gpg", {revoked_}, false);
    ring("never.gpg", {never_}, false);
    std::string unbound = gpg_->Export({never_}, false);  // key, user ID, self-signature
    // Flips one bit in the last byte, which belongs to the self-signature. The packet lengths stay
    // intact, so the ring still parses but the signature no longer verifies.
    unbound.back() = static_cast<char>(unbound.back() ^ 0x01);
    dir_->Write("unbound.gpg", unbound);
    // This file and the next are OpenPGP data without a public key, while text.txt is not OpenPGP
    // at all; the check answers the two situations with different errors.
    dir_->Write("secret.asc", gpg_->Run({"--armor", "--export-secret-keys", never_}));
    dir_->Write("signature.asc", gpg_->Run({"--armor", "--local-user", never_, "--detach-sign"}, "signed text\n"));
    dir_->Write("text.txt", "not a key\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete gpg_;
  }

  static std::string Path(const std::string& name) { return dir_->path() + "/" + name; }
  // The key ID: the last 16 of the fingerprint's 40 digits.
  static std::string Id(const std::string& fingerprint) { return fingerprint.substr(24); }

  static GpgHome* gpg_;
  static testing_support::TempDir* dir_;
  static std::string soon_, soon_subkey_, later_, never_, revoked_, expired_;
};
GpgHome* OpenPgpCheckTest::gpg_ = nullptr;
testing_support::TempDir* OpenPgpCheckTest::dir_ = nullptr;
std::string OpenPgpCheckTest::soon_, OpenPgpCheckTest::soon_subkey_, OpenPgpCheckTest::later_,
    OpenPgpCheckTest::never_, OpenPgpCheckTest::revoked_, OpenPgpCheckTest::expired_;

// "<date> <name>" of a result, or its error.
std::string Describe(const CheckResult& r) {
  if (r.error) return r.error->message;
  return platform::FormatDate(r.expires) + " " + r.name;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

TEST_F(OpenPgpCheckTest, ReportsTheKeyThatEndsFirstOrTheOneNamed) {
  const std::string soon = "2026-01-11 Soon <soon@example.org> (" + Id(soon_) + ")";  // its signing subkey's date
  const std::string later = "2026-04-11 Later <later@example.org> (" + Id(later_) + ")";
  // The key that never expires has the zero instant, which prints as 0001-01-01. The rows with
  // key= name a key by fingerprint, by lower-case key ID and through its subkey; the last still
  // reports the primary key's ID.
  const struct {
    std::string argument;
    std::string want;
  } cases[] = {
      {Path("later-soon.gpg"), soon},
      {Path("later-soon.asc"), soon},
      {Path("with-expired.gpg"), "2020-01-11 Expired <expired@example.org> (" + Id(expired_) + ")"},
      {Path("revoked-first.asc"), later},
      {Path("never.gpg"), "0001-01-01 Never <never@example.org> (" + Id(never_) + ")"},
      {Path("later-soon.gpg") + " key=" + later_, later},
      {Path("later-soon.gpg") + "  key=" + Lower(Id(later_)), later},
      {Path("later-soon.gpg") + " key=0x" + Id(soon_subkey_), soon},
      {Path("later-soon.gpg") + " key=" + soon_subkey_, soon},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(CheckOpenPgp(platform::Context::Background(), c.argument)), c.want) << c.argument;
  }
}

TEST_F(OpenPgpCheckTest, Errors) {
  const std::string revoked = "openpgp: key 0x" + Id(revoked_) + " was revoked on 2026-03-01";
  // The same key can fail in two ways: unbound.gpg gives the general message without key= and
  // names the key with it. Appending "0" to a key ID makes 17 digits, neither accepted length. The
  // last two rows show read errors passed on without the "openpgp: " prefix, an empty argument
  // being read as an empty path.
  const struct {
    std::string argument;
    std::string want;
  } cases[] = {
      {Path("revoked.gpg"), revoked},
      {Path("revoked-first.asc") + " key=" + revoked_, revoked},
      {Path("later-soon.gpg") + " key=" + never_, "openpgp: no key 0x" + never_ + " in the keyring"},
      {Path("later-soon.gpg") + " key=0x" + Id(never_), "openpgp: no key 0x" + Id(never_) + " in the keyring"},
      {Path("later-soon.gpg") + " key=" + Id(never_) + "0",
       "openpgp: key= takes a fingerprint (40 hexadecimal digits) or a key ID (16), not \"" + Id(never_) + "0\""},
      {Path("later-soon.gpg") + " key=\x1b[31m", "openpgp: key= takes a fingerprint (40 hexadecimal digits) or a key ID (16), not \"\\x1b[31m\""},
      {Path("later-soon.gpg") + " key=" + never_ + " key=" + never_, "openpgp: option \"key\" given twice (options: key=)"},
      {Path("later-soon.gpg") + " fingerprint=" + never_, "openpgp: unknown option \"fingerprint\" (options: key=)"},
      {Path("unbound.gpg"), "openpgp: no key with a self-signature that verifies"},
      {Path("unbound.gpg") + " key=" + never_, "openpgp: key 0x" + Id(never_) + " has no self-signature that verifies"},
      {Path("secret.asc"), "openpgp: no public key in the keyring"},
      {Path("signature.asc"), "openpgp: no public key in the keyring"},
      {Path("text.txt"), "openpgp: not OpenPGP data"},
      {Path("missing.gpg"), "open " + Path("missing.gpg") + ": no such file or directory"},
      {"", "open : no such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(CheckOpenPgp(platform::Context::Background(), c.argument)), c.want) << c.argument;
  }
}

}  // namespace
}  // namespace resource
