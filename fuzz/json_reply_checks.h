// Checks shared by the two JSON reply targets. The first input byte sets the piece size; the rest
// is the body. Decoding must not depend on how the body arrives: whole, in pieces of any size
// (cutting UTF-8 sequences apart), or from a reader that fails where the body ends, whose error
// may show only where the body would otherwise have ended too early.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "platform/base/error.h"
#include "resource/json_reply.h"

namespace fuzz {

// A reader that hands out `body` in pieces of `piece` bytes, then an empty piece, or the error
// "connection reset" when `fail_at_end`.
inline resource::json_reply::ChunkReader PieceReader(std::string_view body, size_t piece, bool fail_at_end) {
  auto offset = std::make_shared<size_t>(0);
  return [body, piece, fail_at_end, offset]() -> platform::Result<std::string> {
    if (*offset >= body.size()) {
      if (fail_at_end) return platform::Fail("connection reset");
      return std::string();
    }
    const std::string_view part = body.substr(*offset, piece);
    *offset += part.size();
    return std::string(part);
  };
}

inline resource::json_reply::ChunkReader WholeReader(std::string_view body) { return PieceReader(body, body.size() + 1, false); }

// Runs `decode` (ChunkReader -> Result<Record>) three ways and checks they agree, with
// `same` comparing two records. Error texts are at most `max_error` bytes. Returns the whole-body
// result for further checks.
template <typename Decode, typename Same>
auto CheckReaders(std::string_view body, size_t piece, Decode decode, Same same, size_t max_error = 120) {
  const auto whole = decode(WholeReader(body));
  const auto pieces = decode(PieceReader(body, piece, false));
  Check(whole.has_value() == pieces.has_value(), "pieces decode as the whole body does");
  if (whole) {
    Check(same(*whole, *pieces), "pieces give the same fields");
  } else {
    Check(whole.error().message == pieces.error().message, "pieces give the same error",
          whole.error().message + " vs " + pieces.error().message);
    const std::string& m = whole.error().message;
    Check(!m.empty() && m.size() <= max_error && IsPrintableText(m), "error texts are short and printable", m);
  }
  // The reader fails where the body ends. A value complete before that is taken without asking
  // for more; a body that ends too early reports the read error; a body that is broken reports
  // its own fault, or the read error when the reader was asked for more (the last token may go
  // on, or the last bytes may begin a character that the next piece completes).
  const auto failing = decode(PieceReader(body, piece, true));
  // The decoders of RDAP replies put a lead before the reading faults ("not JSON: EOF").
  const auto ends_early = [](const std::string& m) {
    return m == "EOF" || m == "unexpected EOF" || m.ends_with(": EOF") || m.ends_with(": unexpected EOF");
  };
  const bool ended_early = !whole && ends_early(whole.error().message);
  if (whole) {
    Check(failing.has_value() && same(*whole, *failing), "nothing after the first value is waited for");
  } else if (ended_early) {
    Check(!failing && failing.error().message == "connection reset", "a read error is passed on unchanged");
  } else {
    Check(!failing && (failing.error().message == whole.error().message ||
                       failing.error().message == "connection reset"),
          "a broken body fails with its fault or the read error", failing ? "" : failing.error().message);
  }
  return whole;
}

// The member of `object` that fills the field `key`: the exact key, else one equal without regard
// to ASCII letter case. nullopt when the oracle cannot tell (two keys of the same folding, or a
// non-ASCII key, whose case folding is Unicode's).
struct Member {
  const nlohmann::json* value = nullptr;  // null when absent
};
inline std::optional<Member> FindMember(const nlohmann::json& object, std::string_view key) {
  const auto fold = [](std::string_view s) {
    std::string out;
    for (const char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  Member exact, folded;
  int folded_count = 0;
  for (const auto& [k, v] : object.items()) {
    for (const char c : k) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    if (k == key) exact.value = &v;
    if (fold(k) == fold(key)) {
      folded.value = &v;
      ++folded_count;
    }
  }
  if (folded_count > 1) return std::nullopt;
  return exact.value ? exact : folded;
}

// The body parsed on its own by the JSON library, when it is exactly one object in valid UTF-8.
inline std::optional<nlohmann::json> WholeObject(std::string_view body) {
  if (!IsValidUtf8(body)) return std::nullopt;
  // The library keeps the last of duplicate keys, the decoder reads each in turn: such bodies
  // are left out, as are keys of the same ASCII folding (FindMember).
  std::vector<std::set<std::string>> open;
  bool duplicates = false;
  const nlohmann::json::parser_callback_t note_keys = [&](int, nlohmann::json::parse_event_t event,
                                                          nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) open.emplace_back();
    if (event == Event::object_end) open.pop_back();
    if (event == Event::key && !open.back().insert(parsed.get<std::string>()).second) duplicates = true;
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(body, note_keys, /*allow_exceptions=*/false);
  if (duplicates || value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace fuzz
