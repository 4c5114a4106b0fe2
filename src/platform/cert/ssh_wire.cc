/*
 * Converts between raw bytes and big-endian integers or length-prefixed strings. The reading
 * methods check the size, decode through one shared helper and only then drop what they took from
 * the front of the view. The writing functions append to the caller's string.
 */
#include "platform/cert/ssh_wire.h"

namespace platform::ssh {
namespace {

uint64_t BigEndian(std::string_view bytes) {
  uint64_t value = 0;
  // The cast stops a byte from 0x80 up sign-extending where char is signed.
  for (const char c : bytes) value = value << 8 | static_cast<uint8_t>(c);
  return value;
}

void AppendBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

std::optional<uint32_t> Reader::Uint32() {
  if (rest_.size() < 4) return std::nullopt;
  const uint64_t value = BigEndian(rest_.substr(0, 4));
  rest_.remove_prefix(4);
  return static_cast<uint32_t>(value);
}

std::optional<uint64_t> Reader::Uint64() {
  if (rest_.size() < 8) return std::nullopt;
  const uint64_t value = BigEndian(rest_.substr(0, 8));
  rest_.remove_prefix(8);
  return value;
}

std::optional<std::string_view> Reader::String() {
  if (rest_.size() < 4) return std::nullopt;
  const uint64_t length = BigEndian(rest_.substr(0, 4));
  // The size check above keeps this subtraction from wrapping: with 6 bytes left, length 2 fits
  // and 3 does not.
  if (length > rest_.size() - 4) return std::nullopt;
  const std::string_view text = rest_.substr(4, static_cast<size_t>(length));
  rest_.remove_prefix(4 + static_cast<size_t>(length));
  return text;
}

void AppendUint32(std::string& out, uint32_t value) { AppendBigEndian(out, value, 4); }

void AppendUint64(std::string& out, uint64_t value) { AppendBigEndian(out, value, 8); }

void AppendString(std::string& out, std::string_view text) {
  AppendUint32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

}  // namespace platform::ssh
