/*
 * Cuts a byte string into OpenPGP packets without copying it. Each pass of the loop in
 * SplitPackets reads one header, works out the tag and the body length, checks that length against
 * the bytes left and steps over the body to the next header. The bodies are views into the
 * caller's data, which must therefore outlive the packets. The first problem ends the whole split
 * with an error, and the packets read before it are dropped. StartsWithPacketHeader looks at a
 * single byte and says nothing about the rest.
 */
#include "platform/cert/openpgp_packets.h"

#include <string>

namespace platform::openpgp {
namespace {

Error PacketError(size_t offset, const std::string& what) {
  return Error{"openpgp: packet at byte " + std::to_string(offset) + ": " + what};
}

}  // namespace

bool StartsWithPacketHeader(std::string_view data) {
  if (data.empty()) return false;
  const uint8_t first = static_cast<uint8_t>(data[0]);
  if ((first & 0x80) == 0) return false;
  const uint8_t tag = (first & 0x40) != 0 ? (first & 0x3f) : ((first >> 2) & 0x0f);
  return tag != 0;
}

Result<std::vector<Packet>> SplitPackets(std::string_view data) {
  std::vector<Packet> packets;
  size_t pos = 0;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
  while (pos < data.size()) {
    const size_t start = pos;
    const uint8_t first = byte(pos++);
    if ((first & 0x80) == 0) {
      return std::unexpected(PacketError(start, "not a packet header (first byte " +
                                                    std::to_string(first) + ")"));
    }
    // Subtracting is fine here because pos never passes data.size(); pos + n could wrap.
    const auto need = [&](size_t n) { return data.size() - pos >= n; };
    const std::unexpected<Error> cut = std::unexpected(PacketError(start, "header cut short"));
    uint8_t tag = 0;
    size_t length = 0;
    if ((first & 0x40) != 0) {  // new format
      tag = first & 0x3f;
      if (!need(1)) return cut;
      const uint8_t l0 = byte(pos++);
      if (l0 < 192) {
        length = l0;
      } else if (l0 < 224) {
        if (!need(1)) return cut;
        // Carries on where one byte stops: C0 6C gives 0 + 108 + 192 = 300, and the largest, DF
        // FF, gives 31 * 256 + 255 + 192 = 8383.
        length = (static_cast<size_t>(l0 - 192) << 8) + byte(pos++) + 192;
      } else if (l0 == 255) {
        if (!need(4)) return cut;
        length = static_cast<size_t>(byte(pos)) << 24 | static_cast<size_t>(byte(pos + 1)) << 16 |
                 static_cast<size_t>(byte(pos + 2)) << 8 | byte(pos + 3);
        pos += 4;
      } else {
        return std::unexpected(PacketError(start, "partial body lengths are not allowed in a key ring"));
      }
    } else {  // old format: the length type in the two low bits
      tag = (first >> 2) & 0x0f;
      const int length_type = first & 0x03;
      if (length_type == 3) {
        return std::unexpected(PacketError(start, "an indeterminate length is not allowed in a key ring"));
      }
      const size_t count = size_t{1} << length_type;  // 1, 2 or 4 bytes
      if (!need(count)) return cut;
      for (size_t i = 0; i < count; ++i) length = length << 8 | byte(pos++);
    }
    if (tag == 0) return std::unexpected(PacketError(start, "reserved tag 0"));
    // Without this check substr would quietly return a shorter body and pos would go beyond the
    // end, which breaks the subtraction in `need`.
    if (length > data.size() - pos) {
      return std::unexpected(PacketError(start, "length " + std::to_string(length) +
                                                    " runs past the end of the data (" +
                                                    std::to_string(data.size() - pos) + " bytes left)"));
    }
    packets.push_back(Packet{tag, data.substr(pos, length), start});
    pos += length;
  }
  return packets;
}

}  // namespace platform::openpgp
