/*
 * Turns the body of a version 4 public key packet into a PublicKey. ParsePublicKey reads the fixed
 * fields first, then the MPIs, curve OID or raw bytes that the algorithm calls for, and hashes the
 * whole body into the fingerprint once nothing is left over. The key's `body` remains a view of
 * the caller's bytes, while the fingerprint is a string of its own.
 */
#include "platform/cert/openpgp_public_key.h"

#include <openssl/evp.h>

#include "platform/cert/openpgp_fields.h"

namespace platform::openpgp {
namespace {

// A version 4 key is hashed with a two-byte length, so its body cannot be longer.
constexpr size_t kMaxV4Body = 0xffff;

// The size must fit in two bytes, which ParsePublicKey checks first; a body of 269 bytes is hashed
// behind 99 01 0D. An OpenSSL failure gives an empty text.
std::string Sha1Fingerprint(std::string_view body) {
  std::string hashed = {'\x99', static_cast<char>(body.size() >> 8), static_cast<char>(body.size() & 0xff)};
  hashed.append(body);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(hashed.data(), hashed.size(), digest, &size, EVP_sha1(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

bool AlgorithmCanSign(uint8_t a) {
  using namespace algorithm;
  return a == kRsa || a == kRsaSignOnly || a == kDsa || a == kEcdsa || a == kEdDsaLegacy ||
         a == kEd25519 || a == kEd448;
}

Result<std::optional<PublicKey>> ParsePublicKey(std::string_view body, size_t offset) {
  const auto malformed = [&](std::string_view what) {
    return std::unexpected(
        Error{"openpgp: public key packet at byte " + std::to_string(offset) + ": " + std::string(what)});
  };
  FieldReader fields(body);
  const std::optional<uint8_t> version = fields.U8();
  if (!version) return malformed("empty");
  // Comes before the size check, so that a key of another version is left out and not reported as
  // malformed.
  if (*version != 4) return std::optional<PublicKey>();
  if (body.size() > kMaxV4Body) return malformed("longer than a version 4 key can be");
  const std::optional<uint32_t> created = fields.U32();
  const std::optional<uint8_t> algo = fields.U8();
  if (!created || !algo) return malformed("cut short");

  PublicKey key;
  key.created = *created;
  key.algorithm = *algo;
  key.body = body;
  using namespace algorithm;
  size_t mpi_count = 0;
  bool curve = false;
  switch (*algo) {
    case kRsa:
    case kRsaEncryptOnly:
    case kRsaSignOnly: mpi_count = 2; break;
    case kDsa: mpi_count = 4; break;
    case kEcdsa:
    case kEdDsaLegacy:
      curve = true;
      mpi_count = 1;
      break;
    case kEd25519: {
      const std::optional<std::string_view> raw = fields.Bytes(32);
      if (!raw) return malformed("Ed25519 key cut short");
      key.raw_key = *raw;
      break;
    }
    default:
      // Material of the algorithms that only encrypt, or that this reader does not know, is
      // not looked into: such keys never verify a signature here.
      fields = FieldReader({});
      break;
  }
  if (curve) {
    const std::optional<std::string_view> oid = fields.Counted8();
    if (!oid) return malformed("curve OID runs past the end of the packet");
    key.curve_oid = *oid;
  }
  // SignatureVerifier::For picks the MPIs by position, so their number and order for each
  // algorithm must stay as they are read here.
  for (size_t i = 0; i < mpi_count; ++i) {
    const std::optional<std::string_view> mpi = fields.Mpi();
    if (!mpi) return malformed("MPI runs past the end of the packet");
    key.mpis.push_back(*mpi);
  }
  // The default case above has swapped in an empty reader, so the keys it covers pass this test
  // with their material unread.
  if (!fields.empty()) return malformed("bytes left over after the key material");
  key.fingerprint = Sha1Fingerprint(body);
  // KeyId() cuts the fingerprint at byte 12 and would throw on an empty one.
  if (key.fingerprint.size() != 20) return malformed("no SHA-1 for its fingerprint");
  return std::optional<PublicKey>(std::move(key));
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // The cast matters where char is signed: 0xB4 would otherwise be negative and index outside
    // the table. With it, the byte gives "B4".
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 0x0f];
  }
  return out;
}

}  // namespace platform::openpgp
