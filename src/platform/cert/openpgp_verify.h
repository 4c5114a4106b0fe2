// Checking an OpenPGP version 4 signature against the key that made it, through OpenSSL: RSA
// (PKCS #1 v1.5), DSA, ECDSA on the NIST and Brainpool curves, EdDSA on Ed25519 (the legacy form
// and the RFC 9580 one); SHA-1, SHA-2 and SHA-3 digests.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/byte_limit.h"
#include "platform/base/error.h"
#include "platform/cert/openpgp_public_key.h"
#include "platform/cert/openpgp_signature.h"
#include "platform/cert/openssl_ptr.h"

namespace platform::openpgp {

// The work one key ring may ask of the verifier. A ring of forged signatures over a large key
// would otherwise cost a public-key operation each, for as many as fit in the content.
struct VerifyBudget {
  size_t failures_left = 1024;            // signatures that do not verify
  size_t bytes_left = 256 * 1024 * 1024;  // bytes hashed, a long user ID once for every signature
};

// The text of the error when the budget is spent.
inline constexpr std::string_view kBudgetSpent =
    "openpgp: too much to verify (more than 1024 signatures that fail, or 256 MiB to hash)";

// What signatures hash ahead of their own trailer: a key (or subkey) and a user ID, each behind
// its framing (0x99 and a two-byte length; 0xb4 and a four-byte length).
std::string KeyFrame(std::string_view key_body);
std::string UserIdFrame(std::string_view user_id);

class SignatureVerifier {
 public:
  // nullopt when the key's algorithm, curve or size is not one this verifier takes (RSA keys of
  // at most 16384 bits with an exponent of at most 64 bits, DSA keys of at most 3072 bits), or
  // its material does not make a key.
  static std::optional<SignatureVerifier> For(const PublicKey& key);

  // Whether `sig` is this key's signature over `signed_parts` followed by the signature's
  // trailer. Fails only when the budget is spent (kBudgetSpent).
  Result<bool> Verify(const Signature& sig, std::span<const std::string_view> signed_parts,
                      VerifyBudget& budget) const;

 private:
  bool Check(const Signature& sig, std::string_view digest, const EVP_MD* md) const;

  OpenSslPtr<EVP_PKEY, EVP_PKEY_free> key_;
  uint8_t algorithm_ = 0;
  size_t rsa_size_ = 0;  // bytes of the RSA modulus, the length of every signature
};

}  // namespace platform::openpgp
