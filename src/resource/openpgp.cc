/*
 * Parses the line, reads the key ring at its location and picks one key to report. With key= the
 * named key is the only candidate, and its revocation or missing self-signature is an error;
 * without it, unusable keys are passed over and the one that stops signing first wins. The option
 * is validated before the location is read, so a malformed key= costs no request.
 */
#include "resource/openpgp.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/cert/openpgp_keyring.h"
#include "platform/cert/openpgp_public_key.h"
#include "resource/line_options.h"
#include "resource/read.h"

namespace resource {
namespace {

namespace pgp = platform::openpgp;

constexpr std::string_view kKeyOption = "key";
constexpr std::array<std::string_view, 1> kOpenPgpOptions{kKeyOption};

// The key= value as upper-case hexadecimal: 40 digits of a fingerprint or 16 of a key ID, an
// optional "0x" in front.
platform::Result<std::string> WantedKey(std::string_view value) {
  std::string_view digits = value;
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
  const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (!hex || (digits.size() != 40 && digits.size() != 16)) {
    return platform::Fail("openpgp: key= takes a fingerprint (40 hexadecimal digits) or a key ID (16), not " +
                          platform::Quote(value));
  }
  std::string upper(digits);
  // Names compares text exactly, so the digits need one case: "0xab12..." becomes "AB12...".
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  return upper;
}

// Whether the fingerprint (20 bytes) is the one named, by itself or by its key ID.
bool Names(std::string_view fingerprint, const std::string& wanted) {
  // Twenty bytes give 40 digits, and the key ID is the last 16, from index 24. Since wanted has 40
  // or 16 digits, only one of the comparisons can match. A fingerprint under 12 bytes would make
  // substr throw.
  const std::string hex = pgp::Hex(fingerprint);
  return hex == wanted || std::string_view(hex).substr(24) == wanted;
}

// A match on a subkey selects the whole key, so the report carries the primary key's user ID and
// key ID.
bool KeyNamed(const pgp::KeyInfo& key, const std::string& wanted) {
  if (Names(key.fingerprint, wanted)) return true;
  return std::any_of(key.subkeys.begin(), key.subkeys.end(),
                     [&](const pgp::SubkeyInfo& s) { return Names(s.fingerprint, wanted); });
}

std::string KeyIdText(const pgp::KeyInfo& key) { return "0x" + pgp::Hex(key.KeyId()); }

// Call only when key.revoked is set, as it is dereferenced.
platform::Error Revoked(const pgp::KeyInfo& key) {
  return {"openpgp: key " + KeyIdText(key) + " was revoked on " + platform::FormatDate(*key.revoked)};
}

CheckResult Report(const pgp::KeyInfo& key) {
  std::string name = key.user_id ? *key.user_id + " (" + pgp::Hex(key.KeyId()) + ")" : pgp::Hex(key.KeyId());
  return CheckResult{std::move(name), pgp::LastSigningInstant(key).value_or(platform::Instant{}), std::nullopt};
}

// Unknown expiry (nullopt) comes after every date.
bool Sooner(const std::optional<platform::Instant>& a, const std::optional<platform::Instant>& b) {
  // A missing date is never sooner, not even than another missing one, so on a tie the key earlier
  // in the ring stays chosen.
  if (!a) return false;
  return !b || *a < *b;
}

}  // namespace

CheckResult CheckOpenPgp(const platform::Context& ctx, std::string_view argument) {
  const platform::Result<LineArguments> arguments = ParseLineArguments("openpgp", argument, kOpenPgpOptions);
  if (!arguments) return CheckResult::Failure(arguments.error());
  std::optional<std::string> wanted;
  if (const auto it = arguments->options.find(std::string(kKeyOption)); it != arguments->options.end()) {
    platform::Result<std::string> key = WantedKey(it->second);
    if (!key) return CheckResult::Failure(key.error());
    wanted = std::move(*key);
  }
  const platform::Result<std::string> content = read(ctx, arguments->location);
  if (!content) return CheckResult::Failure(content.error());
  const platform::Result<std::vector<pgp::KeyInfo>> keys = pgp::ReadKeyring(*content);
  if (!keys) return CheckResult::Failure(keys.error());
  if (keys->empty()) return CheckResult::Failure({"openpgp: no public key in the keyring"});

  if (wanted) {
    const auto named = std::find_if(keys->begin(), keys->end(), [&](const pgp::KeyInfo& k) { return KeyNamed(k, *wanted); });
    if (named == keys->end()) return CheckResult::Failure({"openpgp: no key 0x" + *wanted + " in the keyring"});
    // Revocation is tested before the self-signature, so a key that fails both is reported as
    // revoked.
    if (named->revoked) return CheckResult::Failure(Revoked(*named));
    if (!named->binding) {
      return CheckResult::Failure({"openpgp: key " + KeyIdText(*named) + " has no self-signature that verifies"});
    }
    return Report(*named);
  }

  // Both pointers refer into keys, which stays unchanged until the return.
  const pgp::KeyInfo* first_revoked = nullptr;
  const pgp::KeyInfo* soonest = nullptr;
  std::optional<platform::Instant> soonest_date;
  for (const pgp::KeyInfo& key : *keys) {
    if (key.revoked) {
      if (first_revoked == nullptr) first_revoked = &key;
      continue;
    }
    if (!key.binding) continue;
    const std::optional<platform::Instant> date = pgp::LastSigningInstant(key);
    // The null test lets the first usable key in even without a date; Sooner alone would reject
    // it, and a ring of keys that never expire would end in an error. An expired key is not
    // skipped: its past date puts it first.
    if (soonest == nullptr || Sooner(date, soonest_date)) {
      soonest = &key;
      soonest_date = date;
    }
  }
  if (soonest != nullptr) return Report(*soonest);
  // A revoked key is named only when no usable key was found.
  if (first_revoked != nullptr) return CheckResult::Failure(Revoked(*first_revoked));
  return CheckResult::Failure({"openpgp: no key with a self-signature that verifies"});
}

}  // namespace resource
