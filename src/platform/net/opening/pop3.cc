// POP3 (RFC 1939) up to STLS (RFC 2595): the greeting, CAPA (RFC 2449), STLS and its +OK.
#include <string>

#include "platform/base/text.h"
#include "platform/net/opening/protocols.h"

namespace platform::opening {
namespace {

bool IsPositive(std::string_view line) { return line == "+OK" || line.starts_with("+OK "); }
bool IsNegative(std::string_view line) { return line == "-ERR" || line.starts_with("-ERR "); }

// Reads the lines of a multi-line answer up to its lone "."; returns whether one of them, with
// its byte-stuffing undone, begins with the capability `name`.
Result<bool> ListsCapability(OpeningStream& stream, std::string_view name) {
  bool found = false;
  for (;;) {
    Result<std::string> line = stream.ReadLine();
    if (!line) return std::unexpected(line.error());
    std::string_view text = *line;
    if (text == ".") return found;
    if (text.starts_with('.')) text.remove_prefix(1);
    if (ascii::EqualFold(text.substr(0, text.find(' ')), name)) found = true;
  }
}

}  // namespace

Status SpeakPop3(OpeningStream& stream) {
  Result<std::string> greeting = stream.ReadLine();
  if (!greeting) return std::unexpected(greeting.error());
  if (IsNegative(*greeting)) {
    return std::unexpected(stream.Failure("the server refused the connection: " + Quote(*greeting)));
  }
  if (!IsPositive(*greeting)) return std::unexpected(stream.BreachQuoting(*greeting));

  if (Status sent = stream.Send("CAPA\r\n"); !sent) return sent;
  Result<std::string> capa = stream.ReadLine();
  if (!capa) return std::unexpected(capa.error());
  if (IsPositive(*capa)) {
    Result<bool> offered = ListsCapability(stream, "STLS");
    if (!offered) return std::unexpected(offered.error());
    if (!*offered) return std::unexpected(stream.Failure("no STLS in the server's capabilities"));
  } else if (!IsNegative(*capa)) {
    return std::unexpected(stream.BreachQuoting(*capa));
  }
  // A server without CAPA may still know STLS: its answer says.

  if (Status sent = stream.Send("STLS\r\n"); !sent) return sent;
  Result<std::string> answer = stream.ReadLine();
  if (!answer) return std::unexpected(answer.error());
  if (IsNegative(*answer)) return std::unexpected(stream.Failure("STLS refused: " + Quote(*answer)));
  if (!IsPositive(*answer)) return std::unexpected(stream.BreachQuoting(*answer));
  return stream.ExpectNothingMore();
}

}  // namespace platform::opening
