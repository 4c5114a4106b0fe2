// An OpenPGP signature packet of version 4 (RFC 4880 and RFC 9580, section 5.2.3): what it says
// about a key in its hashed subpackets, and the values that verify it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace platform::openpgp {

// Signature types that bind or revoke keys.
namespace signature_type {
inline constexpr uint8_t kGenericCertification = 0x10;
inline constexpr uint8_t kPositiveCertification = 0x13;  // 0x10 to 0x13 certify a user ID
inline constexpr uint8_t kSubkeyBinding = 0x18;
inline constexpr uint8_t kPrimaryKeyBinding = 0x19;  // the back-signature of a signing subkey
inline constexpr uint8_t kDirectKey = 0x1f;
inline constexpr uint8_t kKeyRevocation = 0x20;
inline constexpr uint8_t kSubkeyRevocation = 0x28;
inline constexpr uint8_t kCertificationRevocation = 0x30;
}  // namespace signature_type

// Key flags (first octet).
inline constexpr uint8_t kKeyFlagSign = 0x02;

struct Signature {
  uint8_t type = 0;
  uint8_t algorithm = 0;
  uint8_t hash = 0;
  std::string_view hashed_part;  // from the version octet to the end of the hashed subpackets
  std::string_view left16;       // the first two bytes of the digest, as the signer saw them

  // From the hashed subpackets only: an unhashed one could be changed by anyone.
  std::optional<uint32_t> created;         // seconds since 1970
  std::optional<uint32_t> key_expiration;  // seconds after the key's creation; 0: never
  std::optional<uint8_t> key_flags;
  bool primary_user_id = false;
  // A hashed subpacket marked critical that this reader does not know: the signature is then
  // not valid (RFC 4880, 5.2.3.1).
  bool critical_unknown = false;

  // From either area: they say who signed, which the verification itself proves.
  std::optional<std::string_view> issuer_key_id;       // 8 bytes
  std::optional<std::string_view> issuer_fingerprint;  // 20 bytes (a version 4 key)
  std::optional<std::string_view> embedded;            // an embedded signature's packet body

  std::vector<std::string_view> mpis;  // RSA: s; DSA, ECDSA, EdDSA (legacy): r, s
  std::string_view raw;                // Ed25519: the 64 bytes of the signature

  // Whether the issuer subpackets rule out the key with this fingerprint (20 bytes).
  bool IssuedByOther(std::string_view fingerprint) const;
};

// Reads the body of a signature packet. A signature of a version other than 4 gives nullopt (it
// never binds a key here); a version 4 body whose fields run past its end fails:
// "openpgp: signature packet at byte 812: <what>" (`offset` is the packet's).
Result<std::optional<Signature>> ParseSignature(std::string_view body, size_t offset);

}  // namespace platform::openpgp
