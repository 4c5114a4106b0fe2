/*
 * Converts URL parts between their written form and the decoded bytes. StaysUnescaped holds the
 * rule for which characters may stand bare in each part, and both Escape and the check in
 * EscapedForm rest on it. SetEncoded decodes a text and keeps its spelling only where Escape would
 * not reproduce it; EscapedForm later prefers that spelling while it still decodes to the current
 * value.
 */
#include "platform/net/url_encoding.h"

#include <algorithm>

#include "platform/base/text.h"

namespace platform::url_encoding {
namespace {

bool StaysUnescaped(char c, Part part) {
  if (IsUnreserved(c) || IsSubDelim(c)) return true;
  switch (part) {
    case Part::kPath:
      return c == ':' || c == '@' || c == '/';
    case Part::kFragment:
      return c == ':' || c == '@' || c == '/' || c == '?';
    case Part::kUserinfo:
      return false;
  }
  return false;
}

void AppendPercentEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// True when every byte of an encoded text may stand there as it is (escapes checked on decoding).
bool IsValidEncoding(std::string_view text, Part part) {
  return std::all_of(text.begin(), text.end(),
                     [part](char c) { return c == '%' || StaysUnescaped(c, part); });
}

}  // namespace

std::string Escape(std::string_view text, Part part) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (StaysUnescaped(c, part)) {
      out += c;
    } else {
      AppendPercentEscape(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string EscapeReason(std::string_view rest) {
  return "invalid URL escape " + Quote(rest.substr(0, 3));
}

Result<std::string> Unescape(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '%') {
      // Two hex digits must follow, so a final "%4" fails because i + 2 equals the size.
      if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) {
        return Fail(EscapeReason(text.substr(i)));
      }
      out += static_cast<char>(HexValue(text[i + 1]) << 4 | HexValue(text[i + 2]));
      i += 3;
    } else {
      out += plus_as_space && c == '+' ? ' ' : c;
      ++i;
    }
  }
  return out;
}

std::string EscapedForm(const std::string& decoded, const std::string& raw, Part part) {
  if (!raw.empty() && IsValidEncoding(raw, part)) {
    // Guards against a raw text left behind after the decoded one was changed; the default
    // escaping is used then.
    const Result<std::string> again = Unescape(raw, false);
    if (again && *again == decoded) return raw;
  }
  return Escape(decoded, part);
}

Status SetEncoded(std::string_view encoded, Part part, std::string& decoded, std::string& raw) {
  Result<std::string> value = Unescape(encoded, false);
  if (!value) return std::unexpected(value.error());
  decoded = std::move(*value);
  // "/a%2Fb" decodes to "/a/b", which Escape leaves alone, so the spelling is kept. "/a%20b" comes
  // back identical and raw stays empty.
  raw = Escape(decoded, part) == encoded ? std::string() : std::string(encoded);
  return {};
}

}  // namespace platform::url_encoding
