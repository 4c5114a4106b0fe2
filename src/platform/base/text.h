// Text helpers shared by every layer: trimming, ASCII letter case, quoting and escaping of outside
// text, UTF-8 decoding.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Removes characters with the Unicode White_Space property from both ends. Bytes that are not
// valid UTF-8, and the byte-order mark, are not white space.
std::string_view TrimSpace(std::string_view text);

// Helpers that look at ASCII bytes only, for protocol texts and system messages. A byte of a
// multi-byte UTF-8 sequence is never ASCII, so none of them cuts or changes such a character.
namespace ascii {

// Removes every byte that `bytes` lists (such as " \t") from both ends, or from the end only.
std::string_view Trim(std::string_view text, std::string_view bytes);
std::string_view TrimRight(std::string_view text, std::string_view bytes);

// Letter case for the names that protocols compare without it (schemes, header names, host
// names): only A-Z change, so a name keeps its length.
std::string Lower(std::string_view text);
bool EqualFold(std::string_view a, std::string_view b);

// The text with its first letter, if A-Z, in lower case: the system and the libraries begin their
// messages with a capital ("No such file or directory"), and this program's error texts do not.
std::string LowerFirst(std::string text);

}  // namespace ascii

// Whether two UTF-8 texts are equal without regard to letter case, by Unicode simple case mapping:
// code point by code point, so that no text matches by a fold that changes its length ("ß" and
// "ss" differ). A byte that is not valid UTF-8 reads as U+FFFD.
bool EqualSimpleFold(std::string_view a, std::string_view b);

// Writes a text between double quotes so that an error text can name an outside value without
// ambiguity: a double quote and a backslash are escaped, and so is every character that is not
// printable (control and format characters, the line and paragraph separators, bytes that are
// not valid UTF-8), as "\n", "\x00", "\u202e", "\xff". The result is one printable line.
std::string Quote(std::string_view text);

// Writes a text from outside so that it can neither break a line nor reach a terminal as a
// control sequence: every character that Quote does not take as printable (control and format
// characters, the line and paragraph separators, bytes that are not valid UTF-8) is replaced by
// the escape Quote writes for it ("\n", "\x00", "\x1b", "\u202e", "\xff"). Printable
// characters stand as they are, double quote and backslash included, so the text of Quote is
// left unchanged and an ordinary text comes out as it went in. Appended to `out`.
void AppendEscaped(std::string& out, std::string_view text);

// Decodes one UTF-8 sequence at the start of `text`. Returns the code point and its length in
// bytes; an invalid or truncated sequence gives U+FFFD with length 1 (an empty text, length 0).
struct DecodedRune {
  char32_t rune;
  size_t size;
  bool valid;
};
DecodedRune DecodeRune(std::string_view text);

}  // namespace platform
