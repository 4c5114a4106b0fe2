// PostgreSQL up to TLS: the SSLRequest and its one-byte answer ('S' to go on, 'N' without TLS).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/net/opening/opening_limits.h"
#include "platform/net/opening/protocols.h"

namespace platform::opening {
namespace {

using namespace std::string_view_literals;

// Int32 length 8, Int32 80877103: the code that asks for TLS in place of a startup message.
constexpr std::string_view kSslRequest = "\x00\x00\x00\x08\x04\xd2\x16\x2f"sv;

uint32_t BigEndian32(std::string_view bytes) {
  uint32_t value = 0;
  for (const char c : bytes.substr(0, 4)) value = value << 8 | static_cast<uint8_t>(c);
  return value;
}

// The text of an ErrorResponse's body: fields of a type byte and a NUL-terminated value, ended
// by a NUL. Gives "<severity>: <message>", or nothing when the body is not such fields.
std::optional<std::string> ErrorText(std::string_view body) {
  std::string severity;
  std::string message;
  while (!body.empty() && body.front() != '\0') {
    const char type = body.front();
    const size_t end = body.find('\0', 1);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = body.substr(1, end - 1);
    if (type == 'S') severity = value;
    if (type == 'M') message = value;
    body.remove_prefix(end + 1);
  }
  if (body != "\0"sv) return std::nullopt;
  return severity.empty() ? message : severity + ": " + message;
}

}  // namespace

Status SpeakPostgres(OpeningStream& stream) {
  if (Status sent = stream.Send(kSslRequest); !sent) return sent;
  Result<std::string> answer = stream.ReadExact(1);
  if (!answer) return std::unexpected(answer.error());
  switch ((*answer)[0]) {
    case 'S':
      return stream.ExpectNothingMore();
    case 'N':
      return std::unexpected(stream.Failure("no TLS on the server: it answered the SSLRequest with \"N\""));
    case 'E': {
      Result<std::string> length_bytes = stream.ReadExact(4);
      if (!length_bytes) return std::unexpected(length_bytes.error());
      const uint32_t length = BigEndian32(*length_bytes);  // with its own four bytes
      if (length < 5) return std::unexpected(stream.Breach("an error message without its fields"));
      if (length - 4 > kMaxMessage.bytes) {
        return std::unexpected(stream.Failure("the server's message is " + LargerThan(kMaxMessage)));
      }
      Result<std::string> body = stream.ReadExact(length - 4);
      if (!body) return std::unexpected(body.error());
      const std::optional<std::string> text = ErrorText(*body);
      if (!text) return std::unexpected(stream.Breach("an error message without its fields"));
      return std::unexpected(stream.Failure("SSLRequest refused: " + Quote(*text)));
    }
    default:
      return std::unexpected(stream.BreachQuoting(*answer));
  }
}

}  // namespace platform::opening
