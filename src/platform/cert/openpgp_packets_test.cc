/*
 * Checks packet splitting through a table: SplitPackets reads the bytes of each case, Describe
 * turns the packets or the error into one line of text, and that line is compared with the
 * expected one. Packets appear as tag:length@offset, so a wrong header size shows up in the offset
 * of the packet after it. A second test covers the one-byte check that tells binary packets from
 * text.
 */
#include "platform/cert/openpgp_packets.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::openpgp {
namespace {

struct FramingCase {
  const char* name;
  std::string data;
  std::string want;  // "tag:length" of each packet, or the error
};

// A space follows each packet, so no packets give an empty text and two give "13:2@0 2:0@4 ". The
// second offset is 4 because the first packet takes two header bytes and two body bytes.
std::string Describe(const Result<std::vector<Packet>>& packets) {
  if (!packets) return packets.error().message;
  std::string out;
  for (const Packet& p : *packets) {
    out += std::to_string(p.tag) + ":" + std::to_string(p.body.size()) + "@" + std::to_string(p.offset) + " ";
  }
  return out;
}

TEST(OpenPgpPacketsTest, ReadsBothHeaderFormatsAndRefusesWhatRunsPastTheEnd) {
  const std::string body300(300, 'x');
  const std::string body70000(70000, 'y');
  // Headers are built with an explicit size because many hold zero bytes, at which a plain literal
  // would end. Bodies are added as separate strings, since a hex escape would swallow the letters
  // a to f after it. The four length bytes 00 01 11 70 are 70000.
  const FramingCase cases[] = {
      {"old format, one-byte length", std::string("\x99\x00\x03", 3) + "abc", "6:3@0 "},
      {"old format, two-byte length", std::string("\x99\x01\x2c", 3) + body300, "6:300@0 "},
      {"old format, four-byte length", std::string("\x9a\x00\x01\x11\x70", 5) + body70000, "6:70000@0 "},
      {"new format, one-byte length", std::string("\xcd\x02", 2) + "id" + std::string("\xc2\x00", 2), "13:2@0 2:0@4 "},
      {"new format, two-byte length", std::string("\xc2\xc0\x6c", 3) + body300, "2:300@0 "},
      {"new format, five-byte length", std::string("\xc2\xff\x00\x01\x11\x70", 6) + body70000, "2:70000@0 "},
      {"empty data", "", ""},
      {"a length one byte past the end", std::string("\x99\x00\x04", 3) + "abc",
       "openpgp: packet at byte 0: length 4 runs past the end of the data (3 bytes left)"},
      {"a second packet past the end", std::string("\xcd\x01", 2) + "a" + std::string("\xc2\xff\xff\xff\xff\xff", 6),
       "openpgp: packet at byte 3: length 4294967295 runs past the end of the data (0 bytes left)"},
      {"header cut in its length", std::string("\x99\x01", 2), "openpgp: packet at byte 0: header cut short"},
      {"new header without a length", std::string("\xc2", 1), "openpgp: packet at byte 0: header cut short"},
      {"partial body length", std::string("\xc2\xe1", 2) + "ab", "openpgp: packet at byte 0: partial body lengths are not allowed in a key ring"},
      {"indeterminate length", std::string("\x9b", 1) + "abc", "openpgp: packet at byte 0: an indeterminate length is not allowed in a key ring"},
      {"a byte that is no header", std::string("\xcd\x00\x41", 3), "openpgp: packet at byte 2: not a packet header (first byte 65)"},
      {"reserved tag 0", std::string("\xc0\x00", 2), "openpgp: packet at byte 0: reserved tag 0"},
  };
  for (const FramingCase& c : cases) {
    EXPECT_EQ(Describe(SplitPackets(c.data)), c.want) << c.name;
  }
}

TEST(OpenPgpPacketsTest, TellsPacketsFromText) {
  EXPECT_TRUE(StartsWithPacketHeader("\x99\x01\x0d"));
  EXPECT_TRUE(StartsWithPacketHeader("\xc6"));
  EXPECT_FALSE(StartsWithPacketHeader(""));
  // '-' is 0x2D, with the top bit clear as in any ASCII character, so armored text is turned down
  // at its first byte.
  EXPECT_FALSE(StartsWithPacketHeader("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
  EXPECT_FALSE(StartsWithPacketHeader(std::string("\x80", 1)));  // old format, tag 0
  EXPECT_FALSE(StartsWithPacketHeader(std::string("\xc0", 1)));  // new format, tag 0
}

}  // namespace
}  // namespace platform::openpgp
