// Reading the fields of one OpenPGP packet body: big-endian numbers, counted byte strings and
// multiprecision integers, each checked against what is left of the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::openpgp {

class FieldReader {
 public:
  explicit FieldReader(std::string_view body) : rest_(body) {}

  bool empty() const { return rest_.empty(); }
  size_t Remaining() const { return rest_.size(); }
  std::string_view Rest() const { return rest_; }

  // Each returns nullopt, and takes nothing, when the body has too few bytes left.
  std::optional<uint8_t> U8() {
    if (rest_.empty()) return std::nullopt;
    const uint8_t v = static_cast<uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return v;
  }
  std::optional<uint32_t> U16() { return Number(2); }
  std::optional<uint32_t> U32() { return Number(4); }
  std::optional<std::string_view> Bytes(size_t n) {
    if (n > rest_.size()) return std::nullopt;
    const std::string_view v = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return v;
  }
  // A multiprecision integer: a two-byte count of bits, then its bytes, most significant first.
  // Gives the bytes.
  std::optional<std::string_view> Mpi() {
    FieldReader copy = *this;
    const std::optional<uint32_t> bits = copy.U16();
    if (!bits) return std::nullopt;
    const std::optional<std::string_view> bytes = copy.Bytes((*bits + 7) / 8);
    if (!bytes) return std::nullopt;
    *this = copy;
    return bytes;
  }
  // A byte string after a one-byte count (a curve's OID, KDF parameters).
  std::optional<std::string_view> Counted8() {
    FieldReader copy = *this;
    const std::optional<uint8_t> n = copy.U8();
    if (!n) return std::nullopt;
    const std::optional<std::string_view> bytes = copy.Bytes(*n);
    if (!bytes) return std::nullopt;
    *this = copy;
    return bytes;
  }

 private:
  std::optional<uint32_t> Number(size_t n) {
    if (n > rest_.size()) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(rest_[i]);
    rest_.remove_prefix(n);
    return v;
  }

  std::string_view rest_;
};

}  // namespace platform::openpgp
