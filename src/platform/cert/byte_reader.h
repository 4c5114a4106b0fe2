// Big-endian fields taken one after another off the front of outside bytes, as Java's DataInput
// writes them: every read is checked against what is left and never moves past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}

  size_t offset() const { return offset_; }
  size_t remaining() const { return data_.size() - offset_; }
  // Everything read so far, from the first byte.
  std::string_view consumed() const { return data_.substr(0, offset_); }
  std::string_view rest() const { return data_.substr(offset_); }

  // nullopt, with nothing taken, when fewer bytes are left than the field needs.
  std::optional<uint8_t> U8() { return Unsigned<uint8_t>(1); }
  std::optional<uint16_t> U16() { return Unsigned<uint16_t>(2); }
  std::optional<uint32_t> U32() { return Unsigned<uint32_t>(4); }
  std::optional<uint64_t> U64() { return Unsigned<uint64_t>(8); }
  std::optional<std::string_view> Bytes(uint64_t n) {
    if (n > remaining()) return std::nullopt;
    const std::string_view out = data_.substr(offset_, static_cast<size_t>(n));
    offset_ += static_cast<size_t>(n);
    return out;
  }
  bool Skip(uint64_t n) { return Bytes(n).has_value(); }

 private:
  template <typename T>
  std::optional<T> Unsigned(size_t size) {
    if (size > remaining()) return std::nullopt;
    T value = 0;
    for (size_t i = 0; i < size; ++i) {
      value = static_cast<T>((value << 8) | static_cast<uint8_t>(data_[offset_ + i]));
    }
    offset_ += size;
    return value;
  }

  std::string_view data_;
  size_t offset_ = 0;
};

}  // namespace platform
