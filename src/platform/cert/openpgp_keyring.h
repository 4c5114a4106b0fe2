// An OpenPGP key ring read as its holder's self-signatures state it: for each key and subkey, what
// the newest self-signature that verifies says of its expiry and use, and its revocation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/instant.h"

namespace platform::openpgp {

// What the newest binding self-signature of a key says.
struct Binding {
  std::optional<Instant> expires;  // absent: the key does not expire
  bool can_sign = false;           // its key flags (or, without them, its algorithm) allow signing
  size_t signature_offset = 0;     // where that signature's packet begins in the binary data
};

struct SubkeyInfo {
  std::string fingerprint;         // 20 bytes
  std::optional<Binding> binding;  // absent: no binding signature of the primary key verifies
  // A signing subkey must also sign the primary key back (its embedded back-signature), as
  // verifiers require; without one, can_sign is false.
  std::optional<Instant> revoked;  // the earliest revocation by the primary key that verifies
};

struct KeyInfo {
  std::string fingerprint;         // 20 bytes
  std::optional<Binding> binding;  // absent: no self-signature verifies, the key is not usable
  std::optional<Instant> revoked;  // the earliest self-revocation that verifies
  std::optional<std::string> user_id;  // the primary user ID, among those with a verified one
  std::vector<SubkeyInfo> subkeys;

  std::string_view KeyId() const { return std::string_view(fingerprint).substr(12); }
};

// Reads a key ring: binary packets or ASCII armour (any number of blocks), one key or many.
// Packets of the same key (by fingerprint) are taken together, wherever they stand. Only version
// 4 public keys are read: other versions, secret keys and the user attributes are left out.
//
// The primary key's binding is the newest direct-key self-signature that verifies when it states
// a key expiration, otherwise the newest verified self-certification of the primary user ID (the
// user ID flagged primary in its newest verified self-certification; without one, the user ID
// certified last). A subkey's binding is the newest binding signature by the primary key that
// verifies. Signatures by other keys, and ones that do not verify, are never read for a date.
//
// Errors begin with "openpgp: ": "openpgp: not OpenPGP data", an armour error, a packet that
// breaks the format (naming its byte offset in the binary data), kBudgetSpent, or "openpgp: no
// version 4 public key in the keyring (keys of other versions are not read)" when the ring has
// public keys of other versions only. A ring without any public key gives no key and no error.
Result<std::vector<KeyInfo>> ReadKeyring(std::string_view content);

// The instant after which the key can no longer make a valid signature: the primary key's expiry,
// or the latest expiry among its keys that can sign and are not revoked (the primary key and its
// subkeys) when that comes first. nullopt when neither bounds it. The key must have a binding.
std::optional<Instant> LastSigningInstant(const KeyInfo& key);

}  // namespace platform::openpgp
