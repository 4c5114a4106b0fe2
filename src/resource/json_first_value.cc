#include "resource/json_first_value.h"

#include <istream>

#include "resource/json_stream.h"

namespace resource::json_reply {

platform::Status ReadFirstValue(const ChunkReader& next, FirstValueHandler& handler) {
  ChunkStream buffer(next);
  std::istream stream(&buffer);
  bool parsed;
  try {
    parsed = nlohmann::json::sax_parse(stream, &handler, nlohmann::json::input_format_t::json, /*strict=*/false);
  } catch (const ReadStopped&) {
    return std::unexpected(*buffer.read_error());
  } catch (const std::exception&) {
    return platform::Fail("json: cannot decode the reply");
  }
  if (parsed) return {};
  if (buffer.read_error()) return std::unexpected(*buffer.read_error());
  // The reader counts the end of input as one more character when it stops there.
  const size_t at = handler.syntax_error_at().value_or(0);
  if (at > buffer.delivered()) return platform::Fail(buffer.saw_content() ? "unexpected EOF" : "EOF");
  return platform::Fail("json: syntax error at byte " + std::to_string(at));
}

platform::Status ReadFirstValue(const ChunkReader& next, FirstValueHandler& handler, std::string_view lead) {
  bool reader_failed = false;
  const ChunkReader watched = [&]() {
    auto piece = next();
    if (!piece) reader_failed = true;
    return piece;
  };
  auto read = ReadFirstValue(watched, handler);
  if (read || reader_failed) return read;
  platform::Error fault = platform::Prefixed(lead, read.error());
  if (fault.kind == platform::ErrorKind::kOther) fault.kind = platform::ErrorKind::kProtocol;
  return platform::Fail(std::move(fault));
}

ChunkReader WholeBody(std::string_view body) {
  return [body, given = false]() mutable -> platform::Result<std::string> {
    if (given) return std::string();
    given = true;
    return std::string(body);
  };
}

}  // namespace resource::json_reply
