// The SSH wire encoding (RFC 4251 5) of the fields OpenSSH keys and certificates are made of:
// big-endian uint32 and uint64, and strings (a uint32 length, then that many bytes; an mpint is
// such a string as well).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ssh {

// Takes fields one after another off the front of a text. A length read from the data is
// checked against what is left before anything is taken; a field that does not fit is nullopt,
// and the reader then stays put.
class Reader {
 public:
  explicit Reader(std::string_view data) : rest_(data) {}

  bool empty() const { return rest_.empty(); }
  size_t Remaining() const { return rest_.size(); }
  std::optional<uint32_t> Uint32();
  std::optional<uint64_t> Uint64();
  std::optional<std::string_view> String();

 private:
  std::string_view rest_;
};

void AppendUint32(std::string& out, uint32_t value);
void AppendUint64(std::string& out, uint64_t value);
// `text` must be shorter than 4 GiB, as every text Reader gives is.
void AppendString(std::string& out, std::string_view text);

}  // namespace platform::ssh
