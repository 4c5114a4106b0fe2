// An OpenPGP public key or public subkey packet (RFC 4880 and RFC 9580, section 5.5): its
// creation time, algorithm, key material and fingerprint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace platform::openpgp {

// Public-key algorithm numbers.
namespace algorithm {
inline constexpr uint8_t kRsa = 1;
inline constexpr uint8_t kRsaEncryptOnly = 2;
inline constexpr uint8_t kRsaSignOnly = 3;
inline constexpr uint8_t kElgamal = 16;
inline constexpr uint8_t kDsa = 17;
inline constexpr uint8_t kEcdh = 18;
inline constexpr uint8_t kEcdsa = 19;
inline constexpr uint8_t kEdDsaLegacy = 22;
inline constexpr uint8_t kX25519 = 25;
inline constexpr uint8_t kX448 = 26;
inline constexpr uint8_t kEd25519 = 27;
inline constexpr uint8_t kEd448 = 28;
}  // namespace algorithm

// Whether keys of an algorithm can make signatures at all: what a key may do when its
// self-signature gives no key flags.
bool AlgorithmCanSign(uint8_t algorithm);

struct PublicKey {
  uint32_t created = 0;  // seconds since 1970
  uint8_t algorithm = 0;
  std::string_view body;    // the packet body, as signatures over the key hash it
  std::string fingerprint;  // 20 bytes: SHA-1 over 0x99, the body's two-byte length and the body
  // The key material of the algorithms that sign; empty for the others.
  std::vector<std::string_view> mpis;  // RSA: n, e; DSA: p, q, g, y; ECDSA, EdDSA: the point
  std::string_view curve_oid;          // ECDSA and EdDSA (legacy): the curve's OID, DER content
  std::string_view raw_key;            // Ed25519: the 32 bytes of the key

  // The last 8 bytes of the fingerprint.
  std::string_view KeyId() const { return std::string_view(fingerprint).substr(12); }
};

// Reads the body of a public key or subkey packet. A key of a version other than 4 gives nullopt
// (this reader leaves such keys out); a version 4 body whose fields run past its end, or leave
// bytes over, fails: "openpgp: public key packet at byte 12: <what>" (`offset` is the packet's).
Result<std::optional<PublicKey>> ParsePublicKey(std::string_view body, size_t offset);

// Upper-case hexadecimal of bytes, as key IDs and fingerprints are written.
std::string Hex(std::string_view bytes);

}  // namespace platform::openpgp
