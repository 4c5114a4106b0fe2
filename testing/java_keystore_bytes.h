// JKS and JCEKS stores written field by field, for tests that need a store no tool writes: a
// count or a length past the end, an unknown entry type, a certificate that does not parse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cert/java_keystore_digest.h"

namespace testing_support::jks {

inline constexpr uint32_t kJksMagic = 0xFEEDFEED;
inline constexpr uint32_t kJceksMagic = 0xCECECECE;

inline std::string BigEndian(uint64_t value, int bytes) {
  std::string out;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  return out;
}
inline std::string U16(uint16_t v) { return BigEndian(v, 2); }
inline std::string U32(uint32_t v) { return BigEndian(v, 4); }
// DataOutput.writeUTF of an ASCII text.
inline std::string Utf(std::string_view text) { return U16(static_cast<uint16_t>(text.size())) + std::string(text); }

inline std::string Header(uint32_t count, uint32_t magic = kJksMagic, uint32_t version = 2) {
  return U32(magic) + U32(version) + U32(count);
}

// The fields of a version 2 store; the date is 0.
inline std::string Certificate(std::string_view der) { return Utf("X.509") + U32(static_cast<uint32_t>(der.size())) + std::string(der); }
inline std::string TrustedEntry(std::string_view alias, std::string_view der) {
  return U32(2) + Utf(alias) + BigEndian(0, 8) + Certificate(der);
}
inline std::string KeyEntry(std::string_view alias, const std::vector<std::string>& chain) {
  std::string out = U32(1) + Utf(alias) + BigEndian(0, 8) + U32(3) + "key" + U32(static_cast<uint32_t>(chain.size()));
  for (const std::string& der : chain) out += Certificate(der);
  return out;
}

// The body followed by its digest for `password`.
inline std::string Sealed(const std::string& body, std::string_view password = "s3cret") {
  return body + platform::JavaKeystoreDigest(password, body).value();
}

}  // namespace testing_support::jks
