// Text as Java writes it in its own binary formats: the "modified UTF-8" of DataOutput.writeUTF
// (aliases and class names) and the UTF-16 big-endian code units of a password's chars.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Standard UTF-8 from Java's modified UTF-8: C0 80 is U+0000, and a character above U+FFFF is
// its two surrogates, each written as three bytes. A byte that starts no valid sequence, and a
// surrogate without its partner, are kept as they stand, for the escaping of whoever prints them.
std::string FromJavaModifiedUtf8(std::string_view text);

// The UTF-16 big-endian code units of a UTF-8 text, as Java holds a password (char[]); a byte that
// is not valid UTF-8 counts as U+FFFD, as Java's decoders read it.
std::string Utf16BigEndian(std::string_view utf8);

}  // namespace platform
