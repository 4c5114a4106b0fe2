// MySQL and MariaDB up to TLS: the server's initial handshake packet, its CLIENT_SSL capability,
// then the client's SSL request packet (a handshake response cut after its fixed part).
#include <cstdint>
#include <string>

#include "platform/base/text.h"
#include "platform/net/opening/opening_limits.h"
#include "platform/net/opening/protocols.h"

namespace platform::opening {
namespace {

// A packet: a three-byte little-endian payload length and a sequence id, then the payload.
constexpr size_t kPacketHeader = 4;
constexpr uint8_t kHandshakeV10 = 10;
constexpr uint8_t kErrorPacket = 0xff;

// Capability flags.
constexpr uint32_t kClientProtocol41 = 0x0200;
constexpr uint32_t kClientSsl = 0x0800;
constexpr uint32_t kClientSecureConnection = 0x8000;
// What the SSL request asks for: the 4.1 protocol, whose response has the fixed 32-byte part the
// server reads before the TLS handshake, and TLS. MariaDB's extended capabilities (the last
// four bytes of the filler) stay zero.
constexpr uint32_t kRequestedCapabilities = kClientProtocol41 | kClientSsl | kClientSecureConnection;
constexpr uint32_t kMaxPacketSize = 16 * 1024 * 1024;
// utf8_general_ci, for a handshake that does not name the server's character set.
constexpr uint8_t kDefaultCharacterSet = 33;
constexpr size_t kSslRequestPayload = 32;

uint32_t LittleEndian(std::string_view bytes) {
  uint32_t value = 0;
  for (size_t i = bytes.size(); i > 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[i - 1]);
  return value;
}

void AppendLittleEndian(std::string& out, uint32_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// What an error packet says: "<message> (error <code>)". Before the handshake the server does
// not know whether the client reads a SQL state, and MySQL sends none; MariaDB may.
std::string ErrorPacketText(std::string_view payload) {
  const uint32_t code = LittleEndian(payload.substr(1, 2));
  std::string_view message = payload.substr(std::min<size_t>(3, payload.size()));
  if (message.starts_with('#') && message.size() >= 6) message.remove_prefix(6);
  return Quote(message) + " (error " + std::to_string(code) + ")";
}

}  // namespace

Status SpeakMysql(OpeningStream& stream) {
  Result<std::string> header = stream.ReadExact(kPacketHeader);
  if (!header) return std::unexpected(header.error());
  const uint32_t length = LittleEndian(std::string_view(*header).substr(0, 3));
  if (static_cast<uint8_t>((*header)[3]) != 0 || length == 0) {
    return std::unexpected(stream.Breach("not a handshake packet"));
  }
  if (length > kMaxMessage.bytes) {
    return std::unexpected(stream.Failure("the server's message is " + LargerThan(kMaxMessage)));
  }
  Result<std::string> payload = stream.ReadExact(length);
  if (!payload) return std::unexpected(payload.error());
  const std::string_view p = *payload;
  const auto kind = static_cast<uint8_t>(p[0]);
  if (kind == kErrorPacket) {
    if (p.size() < 3) return std::unexpected(stream.Breach("an error packet without its code"));
    return std::unexpected(stream.Failure("the server refused the connection: " + ErrorPacketText(p)));
  }
  if (kind != kHandshakeV10) {
    return std::unexpected(stream.Breach("handshake protocol version " + std::to_string(kind) + ", not 10"));
  }
  // protocol version, server version (NUL-terminated), connection id (4), the first part of
  // the scramble (8), a filler byte, the lower two bytes of the capabilities, then optionally
  // the character set.
  const size_t version_end = p.find('\0', 1);
  if (version_end == std::string_view::npos || p.size() < version_end + 1 + 4 + 8 + 1 + 2) {
    return std::unexpected(stream.Breach("a handshake packet cut short"));
  }
  const size_t capabilities_at = version_end + 1 + 4 + 8 + 1;
  const uint32_t capabilities = LittleEndian(p.substr(capabilities_at, 2));
  if ((capabilities & kClientSsl) == 0) {
    return std::unexpected(stream.Failure("no TLS in the server's handshake (CLIENT_SSL not set)"));
  }
  const uint8_t character_set =
      p.size() > capabilities_at + 2 ? static_cast<uint8_t>(p[capabilities_at + 2]) : kDefaultCharacterSet;

  std::string request;
  AppendLittleEndian(request, kSslRequestPayload, 3);
  request += '\x01';  // the sequence id that follows the server's 0
  AppendLittleEndian(request, kRequestedCapabilities, 4);
  AppendLittleEndian(request, kMaxPacketSize, 4);
  request += static_cast<char>(character_set);
  request.append(23, '\0');
  if (Status sent = stream.Send(request); !sent) return sent;
  return stream.ExpectNothingMore();
}

}  // namespace platform::opening
