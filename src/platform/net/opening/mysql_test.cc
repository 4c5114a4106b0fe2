/*
 * Plays scripted MySQL and MariaDB servers against the opening. The server speaks first, so each
 * script starts with a packet built by Packet, usually around a Handshake payload. The accepted
 * handshakes must draw exactly the SSL request and then the ClientHello; the refusals are compared
 * by their error text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/opening_peer.h"

namespace platform {
namespace {

using namespace testing_support;
using namespace std::string_literals;

// The header is the payload length in three bytes, lowest first, then the sequence id: a 32-byte
// payload with sequence 1 starts 20 00 00 01.
std::string Packet(const std::string& payload, uint8_t sequence = 0) {
  const size_t n = payload.size();
  return std::string{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff), static_cast<char>(n >> 16),
                     static_cast<char>(sequence)} +
         payload;
}

// An initial handshake (protocol 10) with the given server version, lower and upper capability
// bytes, character set and the ten reserved bytes (MariaDB keeps its own capabilities in the
// last four).
std::string Handshake(const std::string& version, uint16_t lower, uint8_t character_set,
                      const std::string& reserved = std::string(10, '\0')) {
  std::string p = "\x0a"s + version + '\0' + "\x2a\x00\x00\x00"s + "abcdefgh" + '\0';
  p += static_cast<char>(lower & 0xff);
  p += static_cast<char>(lower >> 8);
  p += static_cast<char>(character_set);
  p += "\x02\x00"s + "\xff\xdf"s + '\x15' + reserved + "ijklmnopqrst\0"s + "caching_sha2_password\0"s;
  return Packet(p);
}

// The SSL request the client is to send: the fixed part of a 4.1 handshake response.
std::string SslRequest(uint8_t character_set) {
  // Capabilities 0x8a00 are 0x0200 | 0x0800 | 0x8000, and the packet limit is 16 MiB, both lowest
  // byte first. With the character set and 23 zeros the payload is 4 + 4 + 1 + 23 = 32 bytes.
  // Sequence 1 follows the server's 0.
  return Packet("\x00\x8a\x00\x00"s + "\x00\x00\x00\x01"s + static_cast<char>(character_set) + std::string(23, '\0'), 1);
}

TEST(MysqlOpening, MysqlAndMariaDbHandshakes) {
  struct Case {
    const char* name;
    std::string handshake;
    // What the request must name: the server's own character set, or 33 where the handshake ends
    // before giving one.
    uint8_t character_set;
  } cases[] = {
      {"MySQL 8", Handshake("8.0.36", 0xffff, 0xff), 0xff},
      {"MariaDB: no CLIENT_MYSQL, its own capabilities in the reserved bytes",
       Handshake("5.5.5-10.11.6-MariaDB-0+deb12u1", 0xfffe, 0x2d, "\0\0\0\0\0\0\x1d\x00\x00\x00"s), 0x2d},
      {"a handshake that ends after the capabilities",
       Packet("\x0a"s + "5.0.1\0"s + "\x01\x00\x00\x00"s + "abcdefgh\0"s + "\x00\x08"s), 33},
  };
  for (const Case& c : cases) {
    const OpeningRun run = RunOpening(Opening::kMysql, std::vector{Send(c.handshake), Await(SslRequest(c.character_set))} + TlsHandoff());
    EXPECT_EQ(Outcome(run), "handed over") << c.name;
    // Compares every byte the client sent, so a stray byte between the SSL request and the
    // ClientHello fails the case.
    EXPECT_EQ(run.received, SslRequest(c.character_set) + std::string(kClientHello)) << c.name;
  }
}

// Each case fails on the server's first packet, before an SSL request is due, so the scripts only
// send. 0xf7ff is every lower capability except CLIENT_SSL (0x0800). Error codes are lowest byte
// first: 6a 04 is 1130 and 10 04 is 1040. The packet past the bound declares 0x4001 bytes, one
// more than 16 KiB, and needs no payload because its length alone refuses it.
TEST(MysqlOpening, Refusals) {
  struct Case {
    const char* name;
    std::string server;
    std::string want;
  } cases[] = {
      {"no CLIENT_SSL", Handshake("8.0.36", 0xf7ff, 0xff), "mysql: no TLS in the server's handshake (CLIENT_SSL not set)"},
      {"an error packet, as MariaDB sends a host it does not serve",
       Packet("\xff\x6a\x04Host '127.0.0.1' is not allowed to connect to this MariaDB server"s),
       "mysql: the server refused the connection: \"Host '127.0.0.1' is not allowed to connect to this MariaDB "
       "server\" (error 1130)"},
      {"an error packet with a SQL state", Packet("\xff\x10\x04#08004Too many connections"s),
       "mysql: the server refused the connection: \"Too many connections\" (error 1040)"},
      {"an error packet without its code", Packet("\xff\x10"s),
       "mysql: the server's reply breaks the protocol: an error packet without its code"},
      {"protocol 9", Packet("\x09" "3.22\0"s), "mysql: the server's reply breaks the protocol: handshake protocol version 9, not 10"},
      {"a second packet first", Packet("\x0a"s, 1), "mysql: the server's reply breaks the protocol: not a handshake packet"},
      {"an empty packet", Packet(""), "mysql: the server's reply breaks the protocol: not a handshake packet"},
      {"a version without its end", Packet("\x0a" "8.0.36"s),
       "mysql: the server's reply breaks the protocol: a handshake packet cut short"},
      {"a handshake cut short", Packet("\x0a" "8.0.36\0abcd"s),
       "mysql: the server's reply breaks the protocol: a handshake packet cut short"},
      {"a packet past the bound", "\x01\x40\x00\x00"s, "mysql: the server's message is larger than 16 KiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(RunOpening(Opening::kMysql, {Send(c.server)})), c.want) << c.name;
}

}  // namespace
}  // namespace platform
