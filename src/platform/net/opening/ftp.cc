// FTP (RFC 959) up to AUTH TLS (RFC 4217): the greeting, AUTH TLS and its 234.
#include <string>

#include "platform/base/text.h"
#include "platform/net/opening/protocols.h"
#include "platform/net/opening/reply_code.h"

namespace platform::opening {
namespace {

// One reply: "ddd text", or "ddd-text" and any lines up to one that begins with the same code
// and a space. Returns its code, and its lines in `text`.
Result<int> ReadReply(OpeningStream& stream, std::string& text) {
  text.clear();
  Result<std::string> first = stream.ReadLine();
  if (!first) return std::unexpected(first.error());
  const std::string& l = *first;
  const std::optional<ReplyCodeLine> framed = ReadReplyCode(l);
  if (!framed) return std::unexpected(stream.BreachQuoting(l));
  text = l;
  if (framed->last) return framed->code;
  const int code = framed->code;
  const std::string end = l.substr(0, 3) + ' ';
  for (;;) {
    Result<std::string> line = stream.ReadLine();
    if (!line) return std::unexpected(line.error());
    text += '\n';
    text += *line;
    if (line->starts_with(end) || *line == end.substr(0, 3)) return code;
  }
}

}  // namespace

Status SpeakFtp(OpeningStream& stream) {
  std::string text;
  Result<int> greeting = ReadReply(stream, text);
  // 120: the service is ready in a while; the 220 follows.
  while (greeting && *greeting >= 100 && *greeting < 200) greeting = ReadReply(stream, text);
  if (!greeting) return std::unexpected(greeting.error());
  if (*greeting != 220) {
    if (*greeting >= 400) return std::unexpected(stream.Failure("the server refused the connection: " + Quote(text)));
    return std::unexpected(stream.BreachQuoting(text));
  }

  if (Status sent = stream.Send("AUTH TLS\r\n"); !sent) return sent;
  Result<int> answer = ReadReply(stream, text);
  if (!answer) return std::unexpected(answer.error());
  if (*answer != 234) return std::unexpected(stream.Failure("AUTH TLS refused: " + Quote(text)));
  return stream.ExpectNothingMore();
}

}  // namespace platform::opening
