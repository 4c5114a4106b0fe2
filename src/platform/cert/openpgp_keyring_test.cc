/*
 * Checks how key rings are read, using rings that gpg makes under a clock the tests set. A test
 * creates or changes keys, exports them and compares the bindings, revocations, user IDs and last
 * signing instant with dates worked out from that clock. The clock has to be moved before a gpg
 * command whose signature must count as newer, since signatures are ranked by creation time. For
 * damaged rings the export is split into packets, one packet is altered and the ring is joined
 * again.
 */
#include "platform/cert/openpgp_keyring.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/cert/openpgp_packets.h"
#include "platform/cert/openpgp_public_key.h"
#include "platform/cert/openpgp_verify.h"
#include "testing/gpg_home.h"

namespace platform::openpgp {
namespace {

using testing_support::GpgHome;

constexpr int64_t kDay = 86400;
const std::string kT0 = "20260301T000000";

Instant At(int64_t unix_seconds) { return Instant{unix_seconds, 0, 0}; }
// An expiry counted in seconds from gpg's current time, so its end can be computed exactly: 30
// days is "seconds=2592000".
std::string Seconds(int64_t n) { return "seconds=" + std::to_string(n); }

// The one key of `ring`, read.
KeyInfo OnlyKey(const std::string& ring) {
  // Failures are thrown because gtest's ASSERT macros can only be used in functions that return
  // void. An exception still fails the test, and its text carries the reader's error or the number
  // of keys.
  Result<std::vector<KeyInfo>> keys = ReadKeyring(ring);
  if (!keys) throw std::runtime_error(keys.error().message);
  if (keys->size() != 1) throw std::runtime_error(std::to_string(keys->size()) + " keys");
  return std::move(keys->front());
}

// Absent dates become "none", so two optional dates compare as strings and a mismatch shows both
// the day and the exact second.
std::string Describe(const std::optional<Instant>& date) { return date ? FormatDate(*date) + " " + std::to_string(date->unix_seconds) : "none"; }

class OpenPgpKeyringTest : public ::testing::Test {
 protected:
  // Each test has its own gpg home and starts at the same instant, so t0_ is the creation time of
  // a key made before the clock is moved.
  void SetUp() override { gpg_.SetTime(kT0); }
  const int64_t t0_ = GpgHome::UnixTime(kT0);
  GpgHome gpg_;
};

struct SubkeySpec {
  std::string usage;
  std::string expire;
  bool revoked = false;
};

struct DeadlineCase {
  const char* name;
  std::string primary_usage;
  std::string primary_expire;
  std::vector<SubkeySpec> subkeys;
  std::optional<int64_t> want_days;  // after the creation; none: no bound
};

// The date is the primary key's expiry, or the latest expiry among the keys that sign and are
// not revoked when that comes first.
TEST_F(OpenPgpKeyringTest, DateOfKeysAndTheirSigningSubkeys) {
  // The last number is the smaller of the primary key's expiry and the latest expiry among usable
  // signers. With a revoked subkey of 730 days and a live one of 365 under a primary key of 3650,
  // only 365 is considered and min(3650, 365) gives 365. With an encryption subkey alone there is
  // no signer at all, so the primary key's 3650 stands.
  const DeadlineCase cases[] = {
      {"a signing primary key", "sign", Seconds(30 * kDay), {}, 30},
      {"a signing primary key without expiry", "sign", "never", {}, std::nullopt},
      {"a signing subkey that expires first", "cert", Seconds(3650 * kDay), {{"sign", Seconds(365 * kDay)}}, 365},
      {"a primary key that expires first", "cert", Seconds(365 * kDay), {{"sign", Seconds(1825 * kDay)}}, 365},
      {"the latest of two signing subkeys", "cert", "never",
       {{"sign", Seconds(365 * kDay)}, {"sign", Seconds(1095 * kDay)}}, 1095},
      {"a signing subkey without expiry", "cert", "never", {{"sign", Seconds(365 * kDay)}, {"sign", "never"}},
       std::nullopt},
      {"a revoked subkey does not count", "cert", Seconds(3650 * kDay),
       {{"sign", Seconds(730 * kDay), true}, {"sign", Seconds(365 * kDay)}}, 365},
      {"a signing primary key beside a signing subkey", "sign", Seconds(3650 * kDay),
       {{"sign", Seconds(365 * kDay)}}, 3650},
      {"an encryption subkey does not count", "cert", Seconds(3650 * kDay), {{"encr", Seconds(365 * kDay)}}, 3650},
  };
  int n = 0;
  for (const DeadlineCase& c : cases) {
    const std::string fpr = gpg_.GenerateKey("Case " + std::to_string(++n), "ed25519", c.primary_usage, c.primary_expire);
    int index = 0;
    for (const SubkeySpec& s : c.subkeys) {
      gpg_.AddSubkey(fpr, s.usage == "encr" ? "cv25519" : "ed25519", s.usage, s.expire);
      // Subkeys are numbered from 1 in the order they were added, so the count is raised before it
      // is used to revoke the one just made.
      ++index;
      if (s.revoked) gpg_.Revoke(fpr, index);
    }
    const KeyInfo key = OnlyKey(gpg_.Export({fpr}, false));
    ASSERT_TRUE(key.binding) << c.name;
    EXPECT_FALSE(key.revoked) << c.name;
    const std::optional<Instant> want = c.want_days ? std::optional(At(t0_ + *c.want_days * kDay)) : std::nullopt;
    EXPECT_EQ(Describe(LastSigningInstant(key)), Describe(want)) << c.name;
  }
}

// Each algorithm verifies both ways: the primary key's self-signature gives its binding, and
// the signing subkey's back-signature lets its earlier date count.
TEST_F(OpenPgpKeyringTest, SignaturesOfEachAlgorithmVerify) {
  struct Algorithm {
    std::string name;
    std::string subkey;  // gpg takes a curve for a subkey as ECDH unless told
    std::vector<std::string> options;
  };
  // The options go to the creation of the primary key only, so a digest named here applies to its
  // self-signature and not to the subkey's signatures. Weak digests are included: a SHA-1
  // self-signature is expected to give a binding too.
  const Algorithm algorithms[] = {
      {"rsa2048", "rsa2048", {}},
      {"rsa2048", "rsa2048", {"--cert-digest-algo", "SHA1"}},
      {"rsa3072", "rsa3072", {"--cert-digest-algo", "SHA384"}},
      {"dsa2048", "dsa2048", {}},
      {"nistp256", "nistp256/ecdsa", {}},
      {"nistp384", "nistp384/ecdsa", {}},
      {"nistp521", "nistp521/ecdsa", {}},
      {"brainpoolP256r1", "brainpoolP256r1/ecdsa", {}},
      {"ed25519", "ed25519", {"--cert-digest-algo", "SHA224"}},
  };
  int n = 0;
  for (const Algorithm& a : algorithms) {
    const std::string fpr = gpg_.GenerateKey("Algorithm " + std::to_string(++n), a.name, "cert", Seconds(3650 * kDay), a.options);
    gpg_.AddSubkey(fpr, a.subkey, "sign", Seconds(100 * kDay));
    const KeyInfo key = OnlyKey(gpg_.Export({fpr}, false));
    ASSERT_TRUE(key.binding) << a.name << " " << a.options.size();
    EXPECT_EQ(key.binding->expires, At(t0_ + 3650 * kDay)) << a.name;
    // Stops here if the subkey is missing, because the next lines index it.
    ASSERT_EQ(key.subkeys.size(), 1u);
    ASSERT_TRUE(key.subkeys[0].binding) << a.name;
    EXPECT_TRUE(key.subkeys[0].binding->can_sign) << a.name << ": the back-signature verifies";
    // If the back-signature did not verify, the subkey would not count as a signer and the result
    // would be the primary key's 3650 days instead of 100.
    EXPECT_EQ(Describe(LastSigningInstant(key)), Describe(At(t0_ + 100 * kDay))) << a.name;
  }
}

// gpg replaces a key's self-signature when the expiry changes (to the time given from now on); a
// ring that holds both (an old export and a new one, in either order) is read by the newer one,
// which may also be shorter.
TEST_F(OpenPgpKeyringTest, TheNewestSelfSignatureWins) {
  const std::string fpr = gpg_.GenerateKey("Renewed <renewed@example.org>", "ed25519", "cert", Seconds(365 * kDay));
  const std::string sub = gpg_.AddSubkey(fpr, "ed25519", "sign", Seconds(200 * kDay));
  const std::string first = gpg_.Export({fpr}, false);
  const std::string t1 = "20260601T000000";
  gpg_.SetTime(t1);
  // The signature stores the expiry relative to the key's creation, while gpg is told a time from
  // now. From 1 March to 1 June is 92 days, so 92 + 1095 days are stored, and adding them to the
  // creation time gives t1 + 1095 days again.
  gpg_.SetExpire(fpr, Seconds(1095 * kDay));
  // Naming the subkey changes its binding signature and leaves the primary key's expiry as set
  // above.
  gpg_.SetExpire(fpr, Seconds(500 * kDay), {sub});
  const std::string extended = gpg_.Export({fpr}, false);
  const std::string t2 = "20260701T000000";
  gpg_.SetTime(t2);
  // Ends on 5 August 2027, well before the 1095 days set at t1, so a reader that took the longest
  // expiry rather than the newest signature would fail.
  gpg_.SetExpire(fpr, Seconds(400 * kDay));
  const std::string shortened = gpg_.Export({fpr}, false);

  // Both copies of the key are merged by fingerprint and their signatures sorted by creation time,
  // so the order of the exports must not matter.
  for (const std::string& ring : {extended + first, first + extended}) {
    const KeyInfo key = OnlyKey(ring);
    EXPECT_EQ(key.binding->expires, At(GpgHome::UnixTime(t1) + 1095 * kDay));
    EXPECT_EQ(key.subkeys.at(0).binding->expires, At(GpgHome::UnixTime(t1) + 500 * kDay));
    EXPECT_EQ(Describe(LastSigningInstant(key)), Describe(At(GpgHome::UnixTime(t1) + 500 * kDay)));
  }
  // The newest export stands in the middle, so taking either the first or the last signature would
  // give a wrong date.
  EXPECT_EQ(OnlyKey(first + shortened + extended).binding->expires, At(GpgHome::UnixTime(t2) + 400 * kDay));
}

TEST_F(OpenPgpKeyringTest, RevocationsByTheKeyItself) {
  const std::string fpr = gpg_.GenerateKey("Revoked <revoked@example.org>", "ed25519", "cert", "never");
  gpg_.AddSubkey(fpr, "ed25519", "sign", "never");
  gpg_.SetTime("20260315T120000");
  gpg_.Revoke(fpr, 1);
  KeyInfo key = OnlyKey(gpg_.Export({fpr}, false));
  // Revoking a subkey must leave the primary key unrevoked; the subkey's date is the creation time
  // of the revocation signature.
  EXPECT_FALSE(key.revoked);
  EXPECT_EQ(key.subkeys.at(0).revoked, At(GpgHome::UnixTime("20260315T120000")));
  gpg_.SetTime("20260401T000000");
  gpg_.Revoke(fpr);
  key = OnlyKey(gpg_.Export({fpr}, true));
  EXPECT_EQ(key.revoked, At(GpgHome::UnixTime("20260401T000000")));
  // A revoked key still reports its user ID, because the key's revocation does not touch the
  // certification of the ID.
  EXPECT_EQ(key.user_id, "Revoked <revoked@example.org>");
}

TEST_F(OpenPgpKeyringTest, SeveralKeysAndThePrimaryUserId) {
  const std::string a = gpg_.GenerateKey("First <first@example.org>", "ed25519", "sign", "never");
  gpg_.SetTime("20260302T000000");  // a new self-signature needs a later time than the one it replaces
  gpg_.Run({"--quick-add-uid", a, "Second name <second@example.org>"});
  gpg_.SetTime("20260303T000000");
  gpg_.Run({"--quick-set-primary-uid", a, "Second name <second@example.org>"});
  const std::string b = gpg_.GenerateKey("Other <other@example.org>", "ed25519", "sign", "never");
  const Result<std::vector<KeyInfo>> keys = ReadKeyring(gpg_.Export({a, b}, true));
  ASSERT_TRUE(keys) << keys.error().message;
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ(Hex((*keys)[0].fingerprint), a);
  EXPECT_EQ((*keys)[0].user_id, "Second name <second@example.org>");
  // The key ID is the last 8 of the fingerprint's 20 bytes. The 12 bytes skipped are 24 hex
  // digits, hence substr(24).
  EXPECT_EQ(Hex((*keys)[1].KeyId()), b.substr(24));
  EXPECT_EQ((*keys)[1].user_id, "Other <other@example.org>");

  // The revocation counts only if it is not older than the newest certification of the same user
  // ID, which dates from 3 March at the latest.
  gpg_.SetTime("20260304T000000");
  gpg_.Run({"--quick-revoke-uid", a, "Second name <second@example.org>"});
  EXPECT_EQ(OnlyKey(gpg_.Export({a}, false)).user_id, "First <first@example.org>") << "a revoked user ID is passed over";
}

// The packets of a ring, and the ring put together again with one packet changed.
std::vector<std::string> PacketsOf(const std::string& ring) {
  std::vector<std::string> out;
  const Result<std::vector<Packet>> packets = SplitPackets(ring);
  if (!packets) throw std::runtime_error(packets.error().message);
  for (size_t i = 0; i < packets->size(); ++i) {
    // A packet runs up to the start of the next one, or to the end of the ring for the last. Its
    // header is thus included, and joining the pieces gives a readable ring again.
    const size_t end = i + 1 < packets->size() ? (*packets)[i + 1].offset : ring.size();
    out.push_back(ring.substr((*packets)[i].offset, end - (*packets)[i].offset));
  }
  return out;
}

// Hostile rings: a signature that claims an expiry must verify and be the key's own to set it.
TEST_F(OpenPgpKeyringTest, OnlyVerifiedSelfSignaturesSetADate) {
  const std::string fpr = gpg_.GenerateKey("Target <target@example.org>", "ed25519", "sign", "never");
  const std::vector<std::string> plain = PacketsOf(gpg_.Export({fpr}, false));  // key, user ID, self-signature
  ASSERT_EQ(plain.size(), 3u);
  const std::string t1 = "20260401T000000";
  gpg_.SetTime(t1);
  gpg_.SetExpire(fpr, Seconds(10 * kDay));  // 41 days after the key's creation
  const std::string newer_sig = PacketsOf(gpg_.Export({fpr}, false)).at(2);
  // Made while the clock stands at t1, so this signature is newer than the target's original one
  // and would win if the signer were not checked. It covers the same user ID text but another
  // primary key.
  const std::string other = gpg_.GenerateKey("Target <target@example.org>", "ed25519", "sign", Seconds(20 * kDay));
  const std::string third_party_sig = PacketsOf(gpg_.Export({other}, false)).at(2);

  // The extra signature follows the user ID's own one and is therefore gathered under the same
  // user ID. Being newer it is considered first, and only its rejection lets the older one decide.
  const auto ring_with = [&](const std::string& sig) { return plain[0] + plain[1] + plain[2] + sig; };
  // Sanity: the newer signature, whole, does set the date.
  EXPECT_EQ(OnlyKey(ring_with(newer_sig)).binding->expires, At(GpgHome::UnixTime(t1) + 10 * kDay));

  std::string bad_value = newer_sig;  // the last byte of the signature's last MPI
  // Flipping one bit keeps all lengths as they were, so the packet still parses and the
  // verification itself has to reject it.
  bad_value.back() = static_cast<char>(bad_value.back() ^ 0x01);
  std::string bad_expiry = newer_sig;  // the hashed expiry itself, lengthened
  const std::string expiry_value = {'\x00', '\x36', '\x0d', '\x80'};  // 41 days in seconds, big-endian
  ASSERT_NE(bad_expiry.find(expiry_value), std::string::npos);
  // The second byte goes from 0x36 to 0x7f, which raises 3542400 seconds to 8326528, about 96
  // days. The field is covered by the signature, so the change must make it fail.
  bad_expiry[bad_expiry.find(expiry_value) + 1] = '\x7f';

  const struct {
    const char* name;
    std::string ring;
  } cases[] = {
      {"a newer self-signature whose signature value is broken", ring_with(bad_value)},
      {"a newer self-signature whose expiry was changed", ring_with(bad_expiry)},
      {"another key's self-signature over the same user ID", ring_with(third_party_sig)},
  };
  for (const auto& c : cases) {
    const KeyInfo key = OnlyKey(c.ring);
    ASSERT_TRUE(key.binding) << c.name;
    // The offset is where the original self-signature begins, which proves that it was the one
    // used; it has no expiry, hence "none" below.
    EXPECT_EQ(key.binding->signature_offset, plain[0].size() + plain[1].size()) << c.name;
    EXPECT_EQ(Describe(LastSigningInstant(key)), "none") << c.name;
  }
  // With only the broken one, the key has no binding at all.
  EXPECT_FALSE(OnlyKey(plain[0] + plain[1] + bad_value).binding);
}

// Each forged copy of a self-signature costs a public-key operation; a ring of them is refused
// after a bounded number rather than checked to its end.
TEST_F(OpenPgpKeyringTest, ARingOfForgedSignaturesIsRefused) {
  const std::string fpr = gpg_.GenerateKey("Forged <forged@example.org>", "ed25519", "sign", "never");
  const std::vector<std::string> packets = PacketsOf(gpg_.Export({fpr}, false));
  std::string forged = packets[2];
  forged.back() = static_cast<char>(forged.back() ^ 0x01);
  std::string ring = packets[0] + packets[1];
  for (int i = 0; i < 1000; ++i) ring += forged;
  // Failed verifications alone do not make the ring unreadable while the budget lasts; the key
  // merely ends up without a binding.
  EXPECT_FALSE(OnlyKey(ring).binding) << "1000 forgeries are still read";
  for (int i = 0; i < 100; ++i) ring += forged;
  // The genuine signature has the same creation time as its forged copies, and the stable sort
  // keeps it last. The budget runs out before it is reached, so the whole ring is refused instead
  // of the key being reported as having no binding.
  const Result<std::vector<KeyInfo>> keys = ReadKeyring(ring + packets[2]);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().message, kBudgetSpent);
}

TEST_F(OpenPgpKeyringTest, RingsThatCannotBeReadFail) {
  const std::string fpr = gpg_.GenerateKey("Cut <cut@example.org>", "ed25519", "sign", "never");
  const std::string ring = gpg_.Export({fpr}, false);
  const std::vector<std::string> packets = PacketsOf(ring);
  // Offset at which the last packet begins, as the error message must name it.
  const size_t last = ring.size() - packets.back().size();
  std::string bad_mpi = packets[0];
  // An Ed25519 point takes 35 bytes at the end of the packet: a two-byte bit count, a prefix byte
  // and 32 bytes of key. Byte size - 35 is the high byte of the count, so 263 bits (0x0107) become
  // 32519 (0x7f07), or 4065 bytes.
  bad_mpi[bad_mpi.size() - 35] = '\x7f';  // the point's bit count, now longer than what is left
  // In the cut ring the last packet has a two-byte header, so its stated length is size - 2 and
  // one byte less is left. The version 6 packet is built with an explicit length of 7, because a
  // plain C string would end at its first zero byte.
  const struct {
    const char* name;
    std::string content;
    std::string error;
  } cases[] = {
      {"cut in the last packet", ring.substr(0, ring.size() - 1),
       "openpgp: packet at byte " + std::to_string(last) + ": length " + std::to_string(packets.back().size() - 2) +
           " runs past the end of the data (" + std::to_string(packets.back().size() - 3) + " bytes left)"},
      {"an MPI longer than its packet", bad_mpi + packets[1] + packets[2],
       "openpgp: public key packet at byte 0: MPI runs past the end of the packet"},
      {"a version 6 key only", std::string("\xc6\x05\x06\x00\x00\x00\x00", 7),
       "openpgp: no version 4 public key in the keyring (keys of other versions are not read)"},
      {"text", "Hello\n", "openpgp: not OpenPGP data"},
      {"empty", "", "openpgp: not OpenPGP data"},
      {"a PEM certificate", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", "openpgp: not OpenPGP data"},
  };
  for (const auto& c : cases) {
    const Result<std::vector<KeyInfo>> keys = ReadKeyring(c.content);
    // An unexpected success shows up as "read", which matches none of the wanted errors.
    EXPECT_EQ(keys ? std::string("read") : keys.error().message, c.error) << c.name;
  }
}

}  // namespace
}  // namespace platform::openpgp
