#include "platform/cert/openpgp_keyring.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <span>

#include "platform/cert/openpgp_armor.h"
#include "platform/cert/openpgp_packets.h"
#include "platform/cert/openpgp_public_key.h"
#include "platform/cert/openpgp_signature.h"
#include "platform/cert/openpgp_verify.h"

namespace platform::openpgp {
namespace {

// The packets of one key, gathered from wherever they stand in the ring.
struct UserIdPackets {
  std::string_view user_id;
  std::vector<const Packet*> signatures;
};
struct SubkeyPackets {
  PublicKey key;
  std::vector<const Packet*> signatures;
};
struct KeyPackets {
  PublicKey key;
  std::vector<const Packet*> direct;  // signatures right after the primary key
  std::vector<UserIdPackets> user_ids;
  std::vector<SubkeyPackets> subkeys;
};

// Gathers the packets by key. Signatures follow what they sign: the primary key, a user ID or a
// subkey. Trust packets (of old key ring files) are passed over; after any other packet (a user
// attribute, a subkey of another version, a packet of an unknown kind) signatures are not read
// until the next user ID or subkey, and after a secret key or a key of another version nothing
// is read until the next public key.
struct Gathered {
  std::vector<KeyPackets> keys;
  size_t other_versions = 0;  // public keys of a version other than 4, left out
};

Result<Gathered> Gather(const std::vector<Packet>& packets) {
  Gathered gathered;
  std::vector<KeyPackets>& keys = gathered.keys;
  std::map<std::string, size_t, std::less<>> by_fingerprint;
  enum { kNone, kDirect, kUserId, kSubkey, kPassedOver } context = kNone;
  size_t key = 0;
  size_t item = 0;  // the user ID or subkey signatures now go to
  for (const Packet& p : packets) {
    switch (static_cast<Tag>(p.tag)) {
      case Tag::kPublicKey: {
        Result<std::optional<PublicKey>> parsed = ParsePublicKey(p.body, p.offset);
        if (!parsed) return std::unexpected(parsed.error());
        context = kNone;
        if (!*parsed) {
          ++gathered.other_versions;
          break;
        }
        const auto [it, added] = by_fingerprint.emplace((*parsed)->fingerprint, keys.size());
        if (added) keys.push_back(KeyPackets{std::move(**parsed), {}, {}, {}});
        key = it->second;
        context = kDirect;
        break;
      }
      case Tag::kUserId: {
        if (context == kNone) break;
        std::vector<UserIdPackets>& ids = keys[key].user_ids;
        const auto same = std::find_if(ids.begin(), ids.end(), [&](const UserIdPackets& u) { return u.user_id == p.body; });
        item = static_cast<size_t>(same - ids.begin());
        if (same == ids.end()) ids.push_back({p.body, {}});
        context = kUserId;
        break;
      }
      case Tag::kPublicSubkey: {
        if (context == kNone) break;
        Result<std::optional<PublicKey>> parsed = ParsePublicKey(p.body, p.offset);
        if (!parsed) return std::unexpected(parsed.error());
        if (!*parsed) {
          context = kPassedOver;
          break;
        }
        std::vector<SubkeyPackets>& subkeys = keys[key].subkeys;
        const auto same = std::find_if(subkeys.begin(), subkeys.end(), [&](const SubkeyPackets& s) {
          return s.key.fingerprint == (*parsed)->fingerprint;
        });
        item = static_cast<size_t>(same - subkeys.begin());
        if (same == subkeys.end()) subkeys.push_back({std::move(**parsed), {}});
        context = kSubkey;
        break;
      }
      case Tag::kSignature:
        if (context == kDirect) keys[key].direct.push_back(&p);
        if (context == kUserId) keys[key].user_ids[item].signatures.push_back(&p);
        if (context == kSubkey) keys[key].subkeys[item].signatures.push_back(&p);
        break;
      case Tag::kTrust: break;
      default:
        // A secret key's packets belong to no public key; after a user attribute or an unknown
        // packet the key's packets may go on.
        if (p.tag == static_cast<uint8_t>(Tag::kSecretKey)) {
          context = kNone;
        } else if (context != kNone) {
          context = kPassedOver;
        }
        break;
    }
  }
  return gathered;
}

struct Candidate {
  Signature sig;
  size_t offset;
};

Instant At(int64_t unix_seconds) { return Instant{unix_seconds, 0, 0}; }

bool IsCertification(uint8_t t) {
  return t >= signature_type::kGenericCertification && t <= signature_type::kPositiveCertification;
}

// Verifies the signatures of one key with the budget of the whole ring.
class KeyReader {
 public:
  KeyReader(const KeyPackets& packets, VerifyBudget& budget)
      : packets_(packets), budget_(budget), key_frame_(KeyFrame(packets.key.body)) {}

  Result<KeyInfo> Read() {
    KeyInfo info;
    info.fingerprint = packets_.key.fingerprint;
    verifier_ = SignatureVerifier::For(packets_.key);
    for (const SubkeyPackets& s : packets_.subkeys) info.subkeys.push_back({s.key.fingerprint, std::nullopt, std::nullopt});
    if (!verifier_) return info;  // nothing of it can be verified
    const std::array<std::string_view, 2> key_parts{key_frame_, packets_.key.body};

    auto revocation = FirstVerified(packets_.direct, Is(signature_type::kKeyRevocation), key_parts, kOldestFirst);
    if (!revocation) return std::unexpected(revocation.error());
    if (*revocation) info.revoked = At((*revocation)->sig.created.value());

    auto direct = FirstVerified(packets_.direct, Is(signature_type::kDirectKey), key_parts, kNewestFirst);
    if (!direct) return std::unexpected(direct.error());
    auto primary = PrimaryUserId();
    if (!primary) return std::unexpected(primary.error());
    if (primary->has_value()) info.user_id = std::string(packets_.user_ids[(*primary)->index].user_id);

    // The direct-key signature states the expiry when it has one (often it only names revokers);
    // otherwise the primary user ID's certification does. Key flags are looked for in the same way.
    const Candidate* uid_cert = primary->has_value() ? &(*primary)->cert : nullptr;
    const Candidate* dk = direct->has_value() ? &**direct : nullptr;
    const Candidate* source = dk != nullptr && (dk->sig.key_expiration || uid_cert == nullptr) ? dk : uid_cert;
    if (source != nullptr) {
      const Candidate* flags = dk != nullptr && dk->sig.key_flags ? dk : source;
      info.binding = MakeBinding(packets_.key, *source, flags->sig.key_flags);
    }

    for (size_t i = 0; i < packets_.subkeys.size(); ++i) {
      if (Status s = ReadSubkey(packets_.subkeys[i], info.subkeys[i]); !s) return std::unexpected(s.error());
    }
    return info;
  }

 private:
  enum Order { kNewestFirst, kOldestFirst };
  using Wanted = std::function<bool(uint8_t)>;

  static Wanted Is(uint8_t type) {
    return [type](uint8_t t) { return t == type; };
  }

  static Binding MakeBinding(const PublicKey& key, const Candidate& source, std::optional<uint8_t> key_flags) {
    Binding b;
    const uint32_t expiration = source.sig.key_expiration.value_or(0);
    if (expiration != 0) b.expires = At(int64_t{key.created} + expiration);
    b.can_sign = key_flags ? (*key_flags & kKeyFlagSign) != 0 : AlgorithmCanSign(key.algorithm);
    b.signature_offset = source.offset;
    return b;
  }

  // Of the signatures of the wanted types that the primary key may have made, each with its
  // creation time, newest or oldest first (in the ring's order among equals): the first that
  // verifies over `parts`.
  Result<std::optional<Candidate>> FirstVerified(const std::vector<const Packet*>& packets, const Wanted& wanted,
                                                 std::span<const std::string_view> parts, Order order) {
    std::vector<Candidate> candidates;
    for (const Packet* p : packets) {
      Result<std::optional<Signature>> sig = ParseSignature(p->body, p->offset);
      if (!sig) return std::unexpected(sig.error());
      if (!*sig || !wanted((*sig)->type) || !(*sig)->created || (*sig)->IssuedByOther(packets_.key.fingerprint)) continue;
      candidates.push_back({std::move(**sig), p->offset});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
      return order == kNewestFirst ? *a.sig.created > *b.sig.created : *a.sig.created < *b.sig.created;
    });
    for (Candidate& c : candidates) {
      Result<bool> ok = verifier_->Verify(c.sig, parts, budget_);
      if (!ok) return std::unexpected(ok.error());
      if (*ok) return std::optional<Candidate>(std::move(c));
    }
    return std::optional<Candidate>();
  }

  struct UserIdCert {
    size_t index;
    Candidate cert;
  };

  // The primary user ID among those whose newest verified certification is not revoked after it.
  Result<std::optional<UserIdCert>> PrimaryUserId() {
    std::optional<UserIdCert> best;
    for (size_t i = 0; i < packets_.user_ids.size(); ++i) {
      const UserIdPackets& u = packets_.user_ids[i];
      const std::string uid_frame = UserIdFrame(u.user_id);
      const std::array<std::string_view, 4> parts{key_frame_, packets_.key.body, uid_frame, u.user_id};
      auto cert = FirstVerified(u.signatures, IsCertification, parts, kNewestFirst);
      if (!cert) return std::unexpected(cert.error());
      if (!*cert) continue;
      const uint32_t certified = *(*cert)->sig.created;
      auto revocation = FirstVerified(u.signatures, Is(signature_type::kCertificationRevocation), parts, kNewestFirst);
      if (!revocation) return std::unexpected(revocation.error());
      if (*revocation && *(*revocation)->sig.created >= certified) continue;
      const auto rank = [](const Candidate& c) { return std::pair(c.sig.primary_user_id, *c.sig.created); };
      if (!best || rank(**cert) > rank(best->cert)) {
        best = UserIdCert{i, std::move(**cert)};
      }
    }
    return best;
  }

  Status ReadSubkey(const SubkeyPackets& s, SubkeyInfo& info) {
    const std::string subkey_frame = KeyFrame(s.key.body);
    const std::array<std::string_view, 4> parts{key_frame_, packets_.key.body, subkey_frame, s.key.body};
    auto revocation = FirstVerified(s.signatures, Is(signature_type::kSubkeyRevocation), parts, kOldestFirst);
    if (!revocation) return std::unexpected(revocation.error());
    if (*revocation) info.revoked = At(*(*revocation)->sig.created);
    auto binding = FirstVerified(s.signatures, Is(signature_type::kSubkeyBinding), parts, kNewestFirst);
    if (!binding) return std::unexpected(binding.error());
    if (!*binding) return {};
    info.binding = MakeBinding(s.key, **binding, (*binding)->sig.key_flags);
    if (!info.binding->can_sign) return {};
    // The back-signature: the subkey's own signature over the same two keys.
    info.binding->can_sign = false;
    const std::optional<std::string_view> embedded = (*binding)->sig.embedded;
    const std::optional<SignatureVerifier> subkey_verifier = SignatureVerifier::For(s.key);
    if (!embedded || !subkey_verifier) return {};
    Result<std::optional<Signature>> back = ParseSignature(*embedded, (*binding)->offset);
    if (!back) return std::unexpected(back.error());
    if (!*back || (*back)->type != signature_type::kPrimaryKeyBinding || !(*back)->created ||
        (*back)->IssuedByOther(s.key.fingerprint)) {
      return {};
    }
    Result<bool> ok = subkey_verifier->Verify(**back, parts, budget_);
    if (!ok) return std::unexpected(ok.error());
    info.binding->can_sign = *ok;
    return {};
  }

  const KeyPackets& packets_;
  VerifyBudget& budget_;
  const std::string key_frame_;
  std::optional<SignatureVerifier> verifier_;
};

}  // namespace

Result<std::vector<KeyInfo>> ReadKeyring(std::string_view content) {
  std::string dearmored;
  std::string_view data = content;
  // Armour is text; a byte-order mark in front of it would read as a packet header.
  if (!StartsWithPacketHeader(content) || content.starts_with("\xEF\xBB\xBF")) {
    if (!HasArmor(content)) return Fail("openpgp: not OpenPGP data");
    Result<std::string> binary = Dearmor(content);
    if (!binary) return std::unexpected(binary.error());
    dearmored = std::move(*binary);
    data = dearmored;
  }
  const Result<std::vector<Packet>> packets = SplitPackets(data);
  if (!packets) return std::unexpected(packets.error());
  Result<Gathered> gathered = Gather(*packets);
  if (!gathered) return std::unexpected(gathered.error());
  if (gathered->keys.empty() && gathered->other_versions > 0) {
    return Fail("openpgp: no version 4 public key in the keyring (keys of other versions are not read)");
  }
  VerifyBudget budget;
  std::vector<KeyInfo> keys;
  for (const KeyPackets& k : gathered->keys) {
    Result<KeyInfo> info = KeyReader(k, budget).Read();
    if (!info) return std::unexpected(info.error());
    keys.push_back(std::move(*info));
  }
  return keys;
}

std::optional<Instant> LastSigningInstant(const KeyInfo& key) {
  const std::optional<Instant> primary = key.binding->expires;
  bool any_signer = false;
  bool unbounded = false;
  std::optional<Instant> latest;
  const auto consider = [&](const Binding& b) {
    if (!b.can_sign) return;
    any_signer = true;
    if (!b.expires) {
      unbounded = true;
    } else if (!latest || *b.expires > *latest) {
      latest = b.expires;
    }
  };
  consider(*key.binding);
  for (const SubkeyInfo& s : key.subkeys) {
    if (s.binding && !s.revoked) consider(*s.binding);
  }
  if (!any_signer) return primary;
  const std::optional<Instant> signing = unbounded ? std::nullopt : latest;
  if (!primary) return signing;
  if (!signing) return primary;
  return std::min(*primary, *signing);
}

}  // namespace platform::openpgp
