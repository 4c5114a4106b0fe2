// The OpenPGP key ring reader over any bytes. Beyond not crashing: every error begins with
// "openpgp: "; a second reading gives the same keys; a binary ring read twice over (its packets
// once more after the end) gives the same keys, as the packets of one key are taken together
// wherever they stand; a key's date is its primary key's expiry or one of its signing keys'; and
// a binding never outlives its signature: once the signature's last byte is changed, the key
// (or subkey) no longer takes its binding from that signature.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/cert/openpgp_armor.h"
#include "platform/cert/openpgp_keyring.h"
#include "platform/cert/openpgp_packets.h"
#include "platform/cert/openpgp_verify.h"

namespace {

namespace pgp = platform::openpgp;

std::string Describe(const pgp::Binding& b) {
  return std::to_string(b.expires ? b.expires->unix_seconds : -1) + (b.can_sign ? "s" : "-") + "@" +
         std::to_string(b.signature_offset);
}

// Everything the reader says of the keys, as one text.
std::string Describe(const std::vector<pgp::KeyInfo>& keys) {
  std::string out;
  for (const pgp::KeyInfo& k : keys) {
    out += k.fingerprint + "|" + (k.binding ? Describe(*k.binding) : "unbound") + "|" +
           (k.revoked ? std::to_string(k.revoked->unix_seconds) : "") + "|" + k.user_id.value_or("(none)") + "\n";
    for (const pgp::SubkeyInfo& s : k.subkeys) {
      out += "  " + s.fingerprint + "|" + (s.binding ? Describe(*s.binding) : "unbound") + "|" +
             (s.revoked ? std::to_string(s.revoked->unix_seconds) : "") + "\n";
    }
  }
  return out;
}

void CheckDate(const pgp::KeyInfo& key) {
  if (!key.binding) return;
  const std::optional<platform::Instant> date = pgp::LastSigningInstant(key);
  if (!date) return;
  bool found = key.binding->expires == date;
  for (const pgp::SubkeyInfo& s : key.subkeys) {
    found = found || (s.binding && !s.revoked && s.binding->can_sign && s.binding->expires == date);
  }
  fuzz::Check(found, "the date is the primary key's expiry or a signing key's");
}

// `binary` with the last byte of the packet at `offset` changed.
std::optional<std::string> SpoilPacket(const std::string& binary, size_t offset) {
  const platform::Result<std::vector<pgp::Packet>> packets = pgp::SplitPackets(binary);
  if (!packets) return std::nullopt;
  for (const pgp::Packet& p : *packets) {
    if (p.offset != offset || p.body.empty()) continue;
    std::string spoiled = binary;
    const size_t last = static_cast<size_t>(p.body.data() - binary.data()) + p.body.size() - 1;
    spoiled[last] = static_cast<char>(spoiled[last] ^ 0x01);
    return spoiled;
  }
  return std::nullopt;
}


void CheckSpoiled(const std::string& binary, size_t offset, const std::string& fingerprint, bool subkey) {
  const std::optional<std::string> spoiled = SpoilPacket(binary, offset);
  fuzz::Check(spoiled.has_value(), "a binding names a signature packet of the data");
  const platform::Result<std::vector<pgp::KeyInfo>> again = pgp::ReadKeyring(*spoiled);
  if (!again) return;  // a changed byte may break the format
  for (const pgp::KeyInfo& k : *again) {
    if (!subkey) {
      if (k.fingerprint == fingerprint && k.binding) {
        fuzz::Check(k.binding->signature_offset != offset, "a spoiled self-signature binds no key");
      }
      continue;
    }
    for (const pgp::SubkeyInfo& s : k.subkeys) {
      if (s.fingerprint == fingerprint && s.binding) {
        fuzz::Check(s.binding->signature_offset != offset, "a spoiled binding signature binds no subkey");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const platform::Result<std::vector<pgp::KeyInfo>> keys = pgp::ReadKeyring(content);
  const platform::Result<std::vector<pgp::KeyInfo>> second = pgp::ReadKeyring(content);
  fuzz::Check(keys.has_value() == second.has_value(), "a second reading gives the same outcome");
  if (!keys) {
    fuzz::Check(keys.error().message.starts_with("openpgp: "), "errors begin with openpgp: ", keys.error().message);
    fuzz::Check(second.error().message == keys.error().message, "a second reading gives the same error");
    return 0;
  }
  fuzz::Check(Describe(*keys) == Describe(*second), "a second reading gives the same keys");
  for (const pgp::KeyInfo& k : *keys) CheckDate(k);

  const bool binary = pgp::StartsWithPacketHeader(content) && !content.starts_with("\xEF\xBB\xBF");
  if (!binary) return 0;
  const platform::Result<std::vector<pgp::Packet>> packets = pgp::SplitPackets(content);
  fuzz::Check(packets.has_value(), "a ring that reads has packets");
  if (!packets->empty() && packets->front().tag == static_cast<uint8_t>(pgp::Tag::kPublicKey)) {
    const platform::Result<std::vector<pgp::KeyInfo>> twice = pgp::ReadKeyring(content + content);
    if (twice || twice.error().message != pgp::kBudgetSpent) {
      fuzz::Check(twice && Describe(*twice) == Describe(*keys), "a ring read twice over gives the same keys",
                  twice ? Describe(*twice) : twice.error().message);
    }
  }
  for (const pgp::KeyInfo& k : *keys) {
    if (k.binding) CheckSpoiled(content, k.binding->signature_offset, k.fingerprint, false);
    for (const pgp::SubkeyInfo& s : k.subkeys) {
      if (s.binding) CheckSpoiled(content, s.binding->signature_offset, s.fingerprint, true);
    }
  }
  return 0;
}
