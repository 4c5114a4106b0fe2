// IMAP (RFC 3501, RFC 9051) up to STARTTLS: the greeting, the capabilities (from the greeting's
// CAPABILITY response code, else by the CAPABILITY command), STARTTLS and its tagged OK.
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/net/opening/protocols.h"

namespace platform::opening {
namespace {

// Tags of the client's commands. STARTTLS always carries the same one, so that a refusal reads
// alike whether or not CAPABILITY came before it.
constexpr std::string_view kCapabilityTag = "a0";
constexpr std::string_view kStartTlsTag = "a1";

// The first word of `text` and what follows the space after it.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return {text, {}};
  return {text.substr(0, space), text.substr(space + 1)};
}

// Whether a list of capabilities (atoms separated by spaces) holds `name`.
bool Lists(std::string_view capabilities, std::string_view name) {
  while (!capabilities.empty()) {
    const auto [word, rest] = SplitWord(capabilities);
    if (ascii::EqualFold(word, name)) return true;
    capabilities = rest;
  }
  return false;
}

// The capabilities of a "[CAPABILITY ...]" response code at the start of `text`, if any.
std::optional<std::string> CapabilityCode(std::string_view text) {
  constexpr std::string_view kOpen = "[CAPABILITY ";
  if (text.size() < kOpen.size() || !ascii::EqualFold(text.substr(0, kOpen.size()), kOpen)) return std::nullopt;
  text.remove_prefix(kOpen.size());
  const size_t close = text.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(0, close));
}

// The tagged response that completes a command.
struct Completion {
  std::string status;  // "ok", "no" or "bad"
  std::string line;
};

// Reads the responses to the command tagged `tag` up to its tagged one. Untagged CAPABILITY
// data is added to `capabilities`; a BYE ends the session.
Result<Completion> ReadCompletion(OpeningStream& stream, std::string_view tag, std::string& capabilities) {
  for (;;) {
    Result<std::string> line = stream.ReadLine();
    if (!line) return std::unexpected(line.error());
    const auto [first, rest] = SplitWord(*line);
    if (first == "*") {
      const auto [kind, data] = SplitWord(rest);
      if (ascii::EqualFold(kind, "BYE")) {
        return std::unexpected(stream.Failure("the server ended the session: " + Quote(*line)));
      }
      if (ascii::EqualFold(kind, "CAPABILITY")) {
        capabilities += ' ';
        capabilities += data;
      }
      continue;
    }
    if (first != tag) return std::unexpected(stream.BreachQuoting(*line));
    const std::string status = ascii::Lower(SplitWord(rest).first);
    if (status != "ok" && status != "no" && status != "bad") return std::unexpected(stream.BreachQuoting(*line));
    return Completion{status, std::move(*line)};
  }
}

}  // namespace

Status SpeakImap(OpeningStream& stream) {
  Result<std::string> greeting = stream.ReadLine();
  if (!greeting) return std::unexpected(greeting.error());
  const auto [star, rest] = SplitWord(*greeting);
  const auto [kind, text] = SplitWord(rest);
  if (star != "*") return std::unexpected(stream.BreachQuoting(*greeting));
  if (ascii::EqualFold(kind, "BYE")) {
    return std::unexpected(stream.Failure("the server refused the connection: " + Quote(*greeting)));
  }
  if (ascii::EqualFold(kind, "PREAUTH")) {
    // STARTTLS is a command of the state before authentication, which PREAUTH skips.
    return std::unexpected(stream.Failure("no STARTTLS after the server's PREAUTH greeting: " + Quote(*greeting)));
  }
  if (!ascii::EqualFold(kind, "OK")) return std::unexpected(stream.BreachQuoting(*greeting));

  std::optional<std::string> capabilities = CapabilityCode(text);
  if (!capabilities) {
    if (Status sent = stream.Send(std::string(kCapabilityTag) + " CAPABILITY\r\n"); !sent) return sent;
    std::string listed;
    Result<Completion> done = ReadCompletion(stream, kCapabilityTag, listed);
    if (!done) return std::unexpected(done.error());
    if (done->status != "ok") return std::unexpected(stream.Failure("CAPABILITY refused: " + Quote(done->line)));
    capabilities = std::move(listed);
  }
  if (!Lists(*capabilities, "STARTTLS")) {
    return std::unexpected(stream.Failure("no STARTTLS in the server's capabilities"));
  }

  if (Status sent = stream.Send(std::string(kStartTlsTag) + " STARTTLS\r\n"); !sent) return sent;
  std::string ignored;
  Result<Completion> done = ReadCompletion(stream, kStartTlsTag, ignored);
  if (!done) return std::unexpected(done.error());
  if (done->status != "ok") return std::unexpected(stream.Failure("STARTTLS refused: " + Quote(done->line)));
  return stream.ExpectNothingMore();
}

}  // namespace platform::opening
