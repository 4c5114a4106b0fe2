// OpenPGP packet framing (RFC 4880 and RFC 9580, section 4): the packets of a key ring one after
// another, each length checked against what is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace platform::openpgp {

// Packet tags that a key ring holds.
enum class Tag : uint8_t {
  kSignature = 2,
  kSecretKey = 5,
  kPublicKey = 6,
  kSecretSubkey = 7,
  kTrust = 12,
  kUserId = 13,
  kPublicSubkey = 14,
  kUserAttribute = 17,
};

struct Packet {
  uint8_t tag;
  std::string_view body;
  size_t offset;  // where the packet's header begins in the data, for error texts
};

// The packets of `data`, which must be nothing but packets. Old and new header formats are
// read; partial and indeterminate lengths, which only data packets may use, are refused, as is
// any length that runs past the end. Errors begin with "openpgp: " and name the byte offset:
//   openpgp: packet at byte 812: length 4000 runs past the end of the data (120 bytes left)
Result<std::vector<Packet>> SplitPackets(std::string_view data);

// Whether `data` begins with what can be a packet header: the first byte has its top bit set and
// names a tag other than 0. Tells binary OpenPGP data from anything else.
bool StartsWithPacketHeader(std::string_view data);

}  // namespace platform::openpgp
