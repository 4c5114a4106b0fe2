// SMTP (RFC 5321) up to STARTTLS (RFC 3207): the greeting, EHLO, STARTTLS, and the 220 that
// lets TLS begin.
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/net/opening/protocols.h"
#include "platform/net/opening/reply_code.h"

namespace platform::opening {
namespace {

// The name the client gives in EHLO. A fixed neutral one, so that no name of this machine
// reaches the server; a server that checks HELO names refuses it at EHLO with its reason.
constexpr std::string_view kEhloName = "localhost";

// One reply: a three-digit code on every line, a hyphen after it on each line but the last.
struct Reply {
  int code = 0;
  std::vector<std::string> lines;

  std::string Text() const {
    std::string text;
    for (const std::string& line : lines) {
      if (!text.empty()) text += '\n';
      text += line;
    }
    return text;
  }
};

Result<Reply> ReadReply(OpeningStream& stream) {
  Reply reply;
  for (;;) {
    Result<std::string> line = stream.ReadLine();
    if (!line) return std::unexpected(line.error());
    const std::optional<ReplyCodeLine> framed = ReadReplyCode(*line);
    if (!framed) return std::unexpected(stream.BreachQuoting(*line));
    if (!reply.lines.empty() && framed->code != reply.code) return std::unexpected(stream.BreachQuoting(*line));
    reply.code = framed->code;
    reply.lines.push_back(std::move(*line));
    if (framed->last) return reply;
  }
}

// Whether an EHLO reply names an extension: every line after the first begins with one keyword.
bool Offers(const Reply& ehlo, std::string_view keyword) {
  for (size_t i = 1; i < ehlo.lines.size(); ++i) {
    std::string_view text = std::string_view(ehlo.lines[i]).substr(std::min<size_t>(4, ehlo.lines[i].size()));
    text = text.substr(0, text.find(' '));
    if (ascii::EqualFold(text, keyword)) return true;
  }
  return false;
}

}  // namespace

Status SpeakSmtp(OpeningStream& stream) {
  Result<Reply> greeting = ReadReply(stream);
  if (!greeting) return std::unexpected(greeting.error());
  if (greeting->code != 220) {
    if (greeting->code >= 400) {
      return std::unexpected(stream.Failure("the server refused the connection: " + Quote(greeting->Text())));
    }
    return std::unexpected(stream.BreachQuoting(greeting->Text()));
  }

  if (Status sent = stream.Send("EHLO " + std::string(kEhloName) + "\r\n"); !sent) return sent;
  Result<Reply> ehlo = ReadReply(stream);
  if (!ehlo) return std::unexpected(ehlo.error());
  if (ehlo->code != 250) return std::unexpected(stream.Failure("EHLO refused: " + Quote(ehlo->Text())));
  if (!Offers(*ehlo, "STARTTLS")) return std::unexpected(stream.Failure("no STARTTLS in the server's EHLO answer"));

  if (Status sent = stream.Send("STARTTLS\r\n"); !sent) return sent;
  Result<Reply> answer = ReadReply(stream);
  if (!answer) return std::unexpected(answer.error());
  if (answer->code != 220) return std::unexpected(stream.Failure("STARTTLS refused: " + Quote(answer->Text())));
  return stream.ExpectNothingMore();
}

}  // namespace platform::opening
