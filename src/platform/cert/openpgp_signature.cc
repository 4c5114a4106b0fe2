/*
 * Reads a version 4 signature packet into a Signature. ParseSignature takes the fixed fields, the
 * hashed subpackets, the unhashed ones, the two digest bytes and last the signature values, in the
 * order they lie in the packet. Both areas go through ReadSubpackets, whose `hashed` flag decides
 * which subpackets may set a field. Nothing is verified here: the result holds claims that count
 * only once SignatureVerifier::Verify has accepted the signature.
 */
#include "platform/cert/openpgp_signature.h"

#include <string>

#include "platform/cert/openpgp_fields.h"
#include "platform/cert/openpgp_public_key.h"

namespace platform::openpgp {
namespace {

// Subpacket types.
constexpr uint8_t kCreationTime = 2;
constexpr uint8_t kKeyExpirationTime = 9;
constexpr uint8_t kIssuerKeyId = 16;
constexpr uint8_t kPrimaryUserId = 25;
constexpr uint8_t kKeyFlags = 27;
constexpr uint8_t kEmbeddedSignature = 32;
constexpr uint8_t kIssuerFingerprint = 33;

// The types RFC 9580 defines; a critical one outside this set spoils the signature.
bool KnownSubpacket(uint8_t type) {
  return (type >= 2 && type <= 7) || (type >= 9 && type <= 12) || type == 16 ||
         (type >= 20 && type <= 35) || type == 37 || type == 39;
}

// The length of the subpacket at the front of `area` (type byte and data), or nullopt when its
// length field is cut short.
std::optional<size_t> SubpacketLength(FieldReader& area) {
  const std::optional<uint8_t> l0 = area.U8();
  if (!l0) return std::nullopt;
  // The type byte is part of this length, so a four-byte creation time has length 5.
  if (*l0 < 192) return *l0;
  if (*l0 < 255) {
    const std::optional<uint8_t> l1 = area.U8();
    if (!l1) return std::nullopt;
    // A first byte of 224 to 254 means a partial length in a packet header, but here it is an
    // ordinary two-byte length: the largest, FE FF, is 62 * 256 + 255 + 192 = 16319.
    return (static_cast<size_t>(*l0 - 192) << 8) + *l1 + 192;
  }
  const std::optional<uint32_t> l = area.U32();
  if (!l) return std::nullopt;
  return *l;
}

// Callers pass exactly four bytes, for example 00 01 51 80 for 86400 seconds; with more, the
// leading ones would be shifted out.
uint32_t BigEndian(std::string_view bytes) {
  uint32_t v = 0;
  for (const char c : bytes) v = v << 8 | static_cast<uint8_t>(c);
  return v;
}

// Reads one subpacket area into `sig`. Returns the problem, or an empty text.
std::string ReadSubpackets(std::string_view data, bool hashed, Signature& sig) {
  FieldReader area(data);
  while (!area.empty()) {
    const std::optional<size_t> length = SubpacketLength(area);
    if (!length) return "subpacket length cut short";
    // A subpacket has at least its type byte; this check is what makes the reads of byte 0 and
    // substr(1) below valid.
    if (*length == 0) return "empty subpacket";
    const std::optional<std::string_view> subpacket = area.Bytes(*length);
    if (!subpacket) return "subpacket runs past the end of its area";
    // The top bit marks the subpacket as critical and the other seven are the type: 0x9B is a
    // critical 27, the key flags.
    const uint8_t type = static_cast<uint8_t>((*subpacket)[0]) & 0x7f;
    const bool critical = (static_cast<uint8_t>((*subpacket)[0]) & 0x80) != 0;
    const std::string_view value = subpacket->substr(1);
    if (hashed && critical && !KnownSubpacket(type)) sig.critical_unknown = true;
    switch (type) {
      case kIssuerKeyId:
        // A value of the wrong size is passed over and does not fail the packet. When a type is
        // repeated, the last value of the right size stays, and ParseSignature reads the unhashed
        // area second.
        if (value.size() == 8) sig.issuer_key_id = value;
        break;
      case kIssuerFingerprint:
        // 21 bytes are the key version, which must be 4, and the 20 bytes of its fingerprint.
        if (value.size() == 21 && value[0] == 4) sig.issuer_fingerprint = value.substr(1);
        break;
      case kEmbeddedSignature: sig.embedded = value; break;
      default: break;
    }
    // The subpackets above are taken from either area; those below state what the signer asserts
    // about the key, so a new one of that kind belongs after this line.
    if (!hashed) continue;
    switch (type) {
      case kCreationTime:
        if (value.size() == 4) sig.created = BigEndian(value);
        break;
      case kKeyExpirationTime:
        if (value.size() == 4) sig.key_expiration = BigEndian(value);
        break;
      case kKeyFlags:
        if (!value.empty()) sig.key_flags = static_cast<uint8_t>(value[0]);
        break;
      case kPrimaryUserId: sig.primary_user_id = !value.empty() && value[0] != 0; break;
      default: break;
    }
  }
  return {};
}

}  // namespace

bool Signature::IssuedByOther(std::string_view fingerprint) const {
  // A signature without issuer subpackets rules out no key and gives false, which means that the
  // key may be tried, not that it signed. When both subpackets are present, both must match.
  if (issuer_fingerprint && *issuer_fingerprint != fingerprint) return true;
  // The key ID is the end of the fingerprint: for 20 bytes the cut is at 12.
  return issuer_key_id && *issuer_key_id != fingerprint.substr(fingerprint.size() >= 8 ? fingerprint.size() - 8 : 0);
}

Result<std::optional<Signature>> ParseSignature(std::string_view body, size_t offset) {
  const auto malformed = [&](std::string_view what) {
    return std::unexpected(
        Error{"openpgp: signature packet at byte " + std::to_string(offset) + ": " + std::string(what)});
  };
  FieldReader fields(body);
  const std::optional<uint8_t> version = fields.U8();
  if (!version) return malformed("empty");
  if (*version != 4) return std::optional<Signature>();
  Signature sig;
  const std::optional<uint8_t> type = fields.U8();
  const std::optional<uint8_t> algo = fields.U8();
  const std::optional<uint8_t> hash = fields.U8();
  const std::optional<uint32_t> hashed_length = fields.U16();
  if (!type || !algo || !hash || !hashed_length) return malformed("cut short");
  const std::optional<std::string_view> hashed = fields.Bytes(*hashed_length);
  if (!hashed) return malformed("hashed subpackets run past the end of the packet");
  sig.type = *type;
  sig.algorithm = *algo;
  sig.hash = *hash;
  // Six bytes come before the hashed subpackets: version, type, algorithm, hash and the two-byte
  // length. With 10 bytes of subpackets the part is 16 bytes long. Verify hashes exactly this
  // view, so it must start at the version octet.
  sig.hashed_part = body.substr(0, 6 + hashed->size());
  if (std::string problem = ReadSubpackets(*hashed, true, sig); !problem.empty()) return malformed(problem);
  const std::optional<uint32_t> unhashed_length = fields.U16();
  if (!unhashed_length) return malformed("cut short");
  const std::optional<std::string_view> unhashed = fields.Bytes(*unhashed_length);
  if (!unhashed) return malformed("unhashed subpackets run past the end of the packet");
  if (std::string problem = ReadSubpackets(*unhashed, false, sig); !problem.empty()) return malformed(problem);
  const std::optional<std::string_view> left16 = fields.Bytes(2);
  if (!left16) return malformed("cut short");
  sig.left16 = *left16;

  using namespace algorithm;
  size_t mpi_count = 0;
  // SignatureVerifier::Check reads `mpis` by position for the same algorithms, so these counts
  // must agree with it.
  switch (*algo) {
    case kRsa:
    case kRsaSignOnly: mpi_count = 1; break;
    case kDsa:
    case kEcdsa:
    case kEdDsaLegacy: mpi_count = 2; break;
    case kEd25519: {
      const std::optional<std::string_view> raw = fields.Bytes(64);
      if (!raw) return malformed("Ed25519 signature cut short");
      sig.raw = *raw;
      break;
    }
    // Returns before the check for leftover bytes, because the length of an unread algorithm's
    // values is not known here. Type, subpackets and issuer are still filled in.
    default: return std::optional<Signature>(std::move(sig));  // verified by nothing here
  }
  for (size_t i = 0; i < mpi_count; ++i) {
    const std::optional<std::string_view> mpi = fields.Mpi();
    if (!mpi) return malformed("MPI runs past the end of the packet");
    sig.mpis.push_back(*mpi);
  }
  if (!fields.empty()) return malformed("bytes left over after the signature");
  return std::optional<Signature>(std::move(sig));
}

}  // namespace platform::openpgp
