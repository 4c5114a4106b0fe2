// The characters of RFC 3986 and the percent-encoding of the parts of a URL, for the location
// parser (url.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/char_class.h"
#include "platform/base/error.h"

namespace platform::url_encoding {

using ascii::HexValue;
using ascii::IsAlpha;
using ascii::IsDigit;
inline bool IsHex(char c) { return ascii::IsHexDigit(c); }

// Unreserved characters and sub-delimiters (RFC 3986 2.2, 2.3): they stand as they are in every
// part.
inline bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

inline bool IsSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// The parts of a URL that are percent-encoded, each with its own set of bytes left as they are.
enum class Part { kPath, kFragment, kUserinfo };

// The default encoding of a decoded part: every byte that may not stand there as it is written
// as "%" and two upper-case hexadecimal digits.
std::string Escape(std::string_view text, Part part);

// Percent-decoding: "%" and two hexadecimal digits give that byte, and with `plus_as_space` a "+"
// gives a space; anything else after a "%" fails with EscapeReason.
Result<std::string> Unescape(std::string_view text, bool plus_as_space);

// "invalid URL escape "%zz"": the "%" at the start of `rest` and at most two bytes after it.
std::string EscapeReason(std::string_view rest);

// The part's own encoding `raw` when it is a valid encoding of `decoded`, else the default one.
std::string EscapedForm(const std::string& decoded, const std::string& raw, Part part);

// Decodes an encoded part into `decoded`, and keeps its encoding in `raw` only when it differs
// from the default one.
Status SetEncoded(std::string_view encoded, Part part, std::string& decoded, std::string& raw);

}  // namespace platform::url_encoding
