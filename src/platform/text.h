// Text helpers shared by every layer: trimming, %q quoting, token redaction, password masking.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Removes characters with the Unicode White_Space property from both ends. Bytes that are not
// valid UTF-8, and the byte-order mark, are not white space.
std::string_view TrimSpace(std::string_view text);

// Quotes a text by the %q rule: double quotes around it, escapes for quotes, backslashes,
// control characters, invalid UTF-8 bytes and non-printable characters.
std::string Quote(std::string_view text);

// Writes a text from outside so that it can neither break a line nor reach a terminal as a
// control sequence: every character that Quote does not take as printable (control and format
// characters, the line and paragraph separators, bytes that are not valid UTF-8) is replaced by
// the escape Quote writes for it ("\n", "\x00", "\x1b", "\u202e", "\xff"). Printable
// characters stand as they are, double quote and backslash included, so the text of Quote is
// left unchanged and an ordinary text is written byte for byte.
std::string EscapeNonPrintable(std::string_view text);
void AppendEscaped(std::string& out, std::string_view text);

// Every character but the last four written as "*"; four or fewer give asterisks only.
// Characters are UTF-8 code points; an invalid byte counts as one.
std::string RedactToken(std::string_view token);

// Writes the password of the first URL's user information in a text as "***".
std::string MaskPassword(std::string_view text);

// Decodes one UTF-8 sequence at the start of `text`. Returns the code point and its length in
// bytes; an invalid or truncated sequence gives U+FFFD with length 1 (an empty text, length 0).
struct DecodedRune {
  char32_t rune;
  size_t size;
  bool valid;
};
DecodedRune DecodeRune(std::string_view text);

}  // namespace platform
