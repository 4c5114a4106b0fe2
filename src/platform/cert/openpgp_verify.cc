/*
 * Verifies OpenPGP signatures with OpenSSL. SignatureVerifier::For turns a parsed key into an
 * OpenSSL key once, and Verify can then be called for many signatures. Verify hashes the caller's
 * parts, the signature's own hashed part and a trailer, compares the first two digest bytes, and
 * only then lets Check do the public-key operation. A signature that does not hold gives false,
 * while a spent budget gives an error. The budget belongs to the caller and is drawn down by each
 * call that gets to hash or fails, so one budget can bound a whole run of checks.
 */
#include "platform/cert/openpgp_verify.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>
#include <vector>

namespace platform::openpgp {
namespace {

// The cost of a check grows with the modulus, so For turns down larger keys before OpenSSL sees
// them.
constexpr size_t kMaxRsaBits = 16384;
constexpr size_t kMaxDsaBits = 3072;
// Keys use 65537 or another small exponent; a huge one would make each check as slow as signing.
constexpr size_t kMaxRsaExponentBits = 64;

// Hash algorithm numbers and their digests. MD5 and RIPEMD-160 are left out: OpenSSL 3 keeps
// RIPEMD-160 in its legacy provider, and neither is fit to bind a key.
const EVP_MD* DigestOf(uint8_t hash) {
  switch (hash) {
    case 2: return EVP_sha1();
    case 8: return EVP_sha256();
    case 9: return EVP_sha384();
    case 10: return EVP_sha512();
    case 11: return EVP_sha224();
    case 12: return EVP_sha3_256();
    case 14: return EVP_sha3_512();
    // Verify counts a hash that is not listed as a failed signature.
    default: return nullptr;
  }
}

using namespace std::string_view_literals;  // OIDs hold zero bytes

struct Curve {
  std::string_view oid;  // DER content of the OID
  const char* name;      // OpenSSL's group name
};
constexpr std::array<Curve, 6> kEcdsaCurves{{
    {"\x2a\x86\x48\xce\x3d\x03\x01\x07"sv, "prime256v1"},
    {"\x2b\x81\x04\x00\x22"sv, "secp384r1"},
    {"\x2b\x81\x04\x00\x23"sv, "secp521r1"},
    {"\x2b\x24\x03\x03\x02\x08\x01\x01\x07"sv, "brainpoolP256r1"},
    {"\x2b\x24\x03\x03\x02\x08\x01\x01\x0b"sv, "brainpoolP384r1"},
    {"\x2b\x24\x03\x03\x02\x08\x01\x01\x0d"sv, "brainpoolP512r1"},
}};
constexpr std::string_view kEd25519LegacyOid = "\x2b\x06\x01\x04\x01\xda\x47\x0f\x01"sv;

using Bignum = OpenSslPtr<BIGNUM, BN_free>;
using ParamBuilder = OpenSslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = OpenSslPtr<OSSL_PARAM, OSSL_PARAM_free>;
using PkeyContext = OpenSslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Pkey = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;

Bignum ToBignum(std::string_view bytes) {
  return Bignum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

// Counts from the highest set bit, so zero bytes in front do not make a number look larger. 01 00
// 01 has two full bytes after the first, 16 bits, plus one for the top byte: 17. An empty or
// all-zero number gives 0.
size_t BitLength(std::string_view mpi) {
  size_t i = 0;
  while (i < mpi.size() && mpi[i] == 0) ++i;
  if (i == mpi.size()) return 0;
  size_t bits = (mpi.size() - i - 1) * 8;
  for (unsigned top = static_cast<uint8_t>(mpi[i]); top != 0; top >>= 1) ++bits;
  return bits;
}

// A public key from OpenSSL parameters: the BIGNUMs under their names, and optionally a group
// name and an encoded point.
Pkey FromParams(const char* type, std::initializer_list<std::pair<const char*, std::string_view>> numbers,
                const char* group = nullptr, std::string_view point = {}) {
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder) return nullptr;
  std::vector<Bignum> kept;  // alive until the parameters are built
  for (const auto& [name, bytes] : numbers) {
    kept.push_back(ToBignum(bytes));
    if (!kept.back() || OSSL_PARAM_BLD_push_BN(builder.get(), name, kept.back().get()) != 1) return nullptr;
  }
  // Elliptic curve keys come this way, with no numbers but a curve name and the point; RSA and DSA
  // keys leave `group` null.
  if (group != nullptr &&
      (OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) != 1 ||
       OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)) {
    return nullptr;
  }
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyContext ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  // `key` is wrapped only after this call succeeds, so the caller gets either a complete key or
  // null.
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
  return Pkey(key);
}

Pkey Ed25519Key(std::string_view raw) {
  if (raw.size() != 32) return nullptr;
  return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
}

// `bytes` with zeros in front up to `size`; empty when it is longer.
std::string LeftPadded(std::string_view bytes, size_t size) {
  // An MPI drops leading zero bytes, so an RSA signature of 256 bytes that begins with a zero
  // arrives as 255 and gets its zero back here. For a value that is too long, the empty result
  // makes the size checks in Check fail.
  if (bytes.size() > size) return {};
  return std::string(size - bytes.size(), '\0') + std::string(bytes);
}

// The DER SEQUENCE of r and s that OpenSSL's DSA and ECDSA verifiers take.
std::string DerSignature(std::string_view r, std::string_view s, bool dsa) {
  Bignum br = ToBignum(r);
  Bignum bs = ToBignum(s);
  if (!br || !bs) return {};
  unsigned char* der = nullptr;
  int size = -1;
  if (dsa) {
    OpenSslPtr<DSA_SIG, DSA_SIG_free> sig(DSA_SIG_new());
    // DSA_SIG_set0 takes over both numbers only when it succeeds. Releasing them before this test
    // would leak them on failure, and not releasing them afterwards would free them twice.
    if (!sig || DSA_SIG_set0(sig.get(), br.get(), bs.get()) != 1) return {};
    (void)br.release(), (void)bs.release();  // owned by sig now
    size = i2d_DSA_SIG(sig.get(), &der);
  } else {
    OpenSslPtr<ECDSA_SIG, ECDSA_SIG_free> sig(ECDSA_SIG_new());
    if (!sig || ECDSA_SIG_set0(sig.get(), br.get(), bs.get()) != 1) return {};
    (void)br.release(), (void)bs.release();
    size = i2d_ECDSA_SIG(sig.get(), &der);
  }
  // The encoder allocates the buffer itself because `der` was null. It gets its owner before the
  // size is tested, so that each return below frees it.
  const OpenSslMemory<unsigned char> owned(der);
  if (size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
}

void AppendBigEndian(std::string& out, size_t value, int bytes) {
  // Writes the highest byte first: 300 in two bytes is 01 2C. Bits above the given width are
  // dropped without a sign, so the value has to fit.
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

// Gives only the three bytes in front of a key, 99 01 0D for a body of 269 bytes; the body has to
// follow as a part of its own. They are the same bytes that the fingerprint hashes, and
// ParsePublicKey's limit of 65535 keeps the length within two bytes.
std::string KeyFrame(std::string_view key_body) {
  std::string frame = "\x99";
  AppendBigEndian(frame, key_body.size(), 2);
  return frame;
}

// Like KeyFrame, this leaves out the data itself, but the length takes four bytes: a user ID of 20
// bytes gets B4 00 00 00 14.
std::string UserIdFrame(std::string_view user_id) {
  std::string frame = "\xb4";
  AppendBigEndian(frame, user_id.size(), 4);
  return frame;
}

// Expects a key filled by ParsePublicKey, which sets the number of MPIs for each algorithm; at()
// throws if the first one is missing. Algorithms without a case, unknown curves and keys that
// OpenSSL refuses all end in nullopt.
std::optional<SignatureVerifier> SignatureVerifier::For(const PublicKey& key) {
  using namespace algorithm;
  SignatureVerifier v;
  v.algorithm_ = key.algorithm;
  switch (key.algorithm) {
    case kRsa:
    case kRsaSignOnly: {
      const size_t bits = BitLength(key.mpis.at(0));
      if (bits == 0 || bits > kMaxRsaBits || BitLength(key.mpis.at(1)) > kMaxRsaExponentBits) return std::nullopt;
      // Rounds up to whole bytes: 2047 and 2048 bits both give 256, 2049 gives 257. Check pads
      // signatures to this size.
      v.rsa_size_ = (bits + 7) / 8;
      v.key_ = FromParams("RSA", {{OSSL_PKEY_PARAM_RSA_N, key.mpis[0]}, {OSSL_PKEY_PARAM_RSA_E, key.mpis[1]}});
      break;
    }
    case kDsa:
      if (BitLength(key.mpis.at(0)) > kMaxDsaBits) return std::nullopt;
      v.key_ = FromParams("DSA", {{OSSL_PKEY_PARAM_FFC_P, key.mpis[0]},
                                  {OSSL_PKEY_PARAM_FFC_Q, key.mpis[1]},
                                  {OSSL_PKEY_PARAM_FFC_G, key.mpis[2]},
                                  {OSSL_PKEY_PARAM_PUB_KEY, key.mpis[3]}});
      break;
    case kEcdsa:
      for (const Curve& curve : kEcdsaCurves) {
        // The OIDs in the table differ, so at most one curve matches. With none, key_ stays empty
        // and the test after the switch returns nullopt.
        if (curve.oid == key.curve_oid) v.key_ = FromParams("EC", {}, curve.name, key.mpis.at(0));
      }
      break;
    case kEdDsaLegacy: {
      // The point is 0x40 followed by the 32 bytes of the key.
      const std::string_view point = key.mpis.at(0);
      if (key.curve_oid == kEd25519LegacyOid && point.size() == 33 && point[0] == 0x40) {
        v.key_ = Ed25519Key(point.substr(1));
      }
      break;
    }
    case kEd25519: v.key_ = Ed25519Key(key.raw_key); break;
    default: break;
  }
  if (!v.key_) return std::nullopt;
  return v;
}

Result<bool> SignatureVerifier::Verify(const Signature& sig, std::span<const std::string_view> signed_parts,
                                       VerifyBudget& budget) const {
  // Each failure uses up one from the budget, and the error comes on the failure after the last:
  // with two left, two bad signatures give false and the third gives the error.
  const auto failed = [&]() -> Result<bool> {
    if (budget.failures_left == 0) return Fail(std::string(kBudgetSpent));
    --budget.failures_left;
    return false;
  };
  const EVP_MD* md = DigestOf(sig.hash);
  // These tests need no hashing, so a signature turned away here costs a failure but no bytes.
  // Equal algorithms also ensure that `sig` holds the values Check will read for this key.
  if (sig.algorithm != algorithm_ || md == nullptr || sig.critical_unknown) return failed();

  // The trailer ends the hashed data with the version, 0xFF and the length of the hashed part, not
  // counting the trailer itself: for 16 bytes it is 04 FF 00 00 00 10.
  std::string trailer = "\x04\xff";
  AppendBigEndian(trailer, sig.hashed_part.size(), 4);
  size_t hashed = sig.hashed_part.size() + trailer.size();
  for (const std::string_view part : signed_parts) hashed += part.size();
  // The whole amount is charged before any hashing starts. If it does not fit, nothing is hashed
  // and the budget stays as it was.
  if (hashed > budget.bytes_left) return Fail(std::string(kBudgetSpent));
  budget.bytes_left -= hashed;

  OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return failed();
  bool ok = true;
  // The order is part of what was signed: the caller's parts as given, then the hashed part, then
  // the trailer. After a failed update `ok` skips the remaining steps.
  for (const std::string_view part : signed_parts) ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  ok = ok && EVP_DigestUpdate(ctx.get(), sig.hashed_part.data(), sig.hashed_part.size()) == 1 &&
       EVP_DigestUpdate(ctx.get(), trailer.data(), trailer.size()) == 1;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  ok = ok && EVP_DigestFinal_ex(ctx.get(), digest, &size) == 1;
  // The two bytes the signer copied out of the digest turn away most forgeries before the
  // public-key operation.
  if (!ok || size < 2 || sig.left16.size() != 2 || std::string_view(reinterpret_cast<const char*>(digest), 2) != sig.left16) {
    return failed();
  }
  if (!Check(sig, std::string_view(reinterpret_cast<const char*>(digest), size), md)) return failed();
  return true;
}

bool SignatureVerifier::Check(const Signature& sig, std::string_view digest, const EVP_MD* md) const {
  using namespace algorithm;
  const auto* tbs = reinterpret_cast<const unsigned char*>(digest.data());
  if (algorithm_ == kEdDsaLegacy || algorithm_ == kEd25519) {
    // EdDSA signs the digest itself as its message.
    const std::string signature =
        algorithm_ == kEd25519 ? std::string(sig.raw) : LeftPadded(sig.mpis.at(0), 32) + LeftPadded(sig.mpis.at(1), 32);
    // Two padded halves of 32 bytes make 64. A half that was too long has become empty, so the sum
    // falls short and the signature is refused.
    if (signature.size() != 64) return false;
    OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing inside; OpenSSL takes the message in
    // a single call.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(), tbs,
                            digest.size()) == 1;
  }
  std::string signature;
  PkeyContext ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
  if (algorithm_ == kRsa || algorithm_ == kRsaSignOnly) {
    signature = LeftPadded(sig.mpis.at(0), rsa_size_);
    // These settings have to follow EVP_PKEY_verify_init. Naming the hash makes OpenSSL check the
    // hash identifier inside the PKCS #1 padding as well as the digest.
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1) {
      return false;
    }
  } else {
    // DSA and ECDSA take the whole digest and cut it to the size of the group themselves.
    signature = DerSignature(sig.mpis.at(0), sig.mpis.at(1), algorithm_ == kDsa);
  }
  // Empty here means an RSA value longer than the modulus or an r and s that could not be encoded.
  if (signature.empty()) return false;
  // Compared with 1 because OpenSSL can also return a negative number for an error, which would
  // count as true.
  return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(), tbs,
                         digest.size()) == 1;
}

}  // namespace platform::openpgp
