/*
 * Converts text in two directions, sharing no state between calls. On the way in, bytes are cut
 * into 16-bit units, surrogate pairs are joined into one code point, and the result is written out
 * as UTF-8. On the way out, runes are split into units, high byte first. Neither direction reports
 * an error: bad input is copied through or replaced.
 */
#include "platform/cert/java_text.h"

#include <cstdint>
#include <optional>

#include "platform/base/text.h"

// Written by hand: neither the C library nor utf8proc reads Java's modified UTF-8.

namespace platform {
namespace {

// Does not check for surrogates or values above U+10FFFF, so the caller must keep them out.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// One Java char at the front of `text` (one to three bytes), with its length; nullopt when the
// bytes there form none.
struct JavaChar {
  char16_t unit;
  size_t size;
};
// Surrogates pass as ordinary units here, since pairing needs two calls: ED A0 BD gives 0xD83D.
std::optional<JavaChar> NextJavaChar(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  if (b(0) < 0x80) return JavaChar{b(0), 1};
  if ((b(0) & 0xE0) == 0xC0 && text.size() >= 2 && IsContinuation(b(1))) {
    return JavaChar{static_cast<char16_t>((b(0) & 0x1F) << 6 | (b(1) & 0x3F)), 2};
  }
  if ((b(0) & 0xF0) == 0xE0 && text.size() >= 3 && IsContinuation(b(1)) && IsContinuation(b(2))) {
    return JavaChar{static_cast<char16_t>((b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F)), 3};
  }
  return std::nullopt;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendUnit(std::string& out, char16_t unit) {
  out += static_cast<char>(unit >> 8);
  out += static_cast<char>(unit & 0xFF);
}

}  // namespace

std::string FromJavaModifiedUtf8(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::optional<JavaChar> c = NextJavaChar(text);
    if (!c) {
      // Dropping just one byte lets the next be tried as a start of its own; a four-byte UTF-8
      // sequence thus comes through unchanged.
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    if (IsHighSurrogate(c->unit)) {
      const std::optional<JavaChar> low = NextJavaChar(text.substr(c->size));
      if (low && IsLowSurrogate(low->unit)) {
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c->unit) - 0xD800) << 10) + (low->unit - 0xDC00));
        text.remove_prefix(c->size + low->size);
        continue;
      }
    }
    // Only the lone surrogate is consumed, so whatever follows it is decoded in the next round.
    if (IsHighSurrogate(c->unit) || IsLowSurrogate(c->unit)) {
      out.append(text.substr(0, c->size));  // no character of its own: left for escaping
    } else {
      AppendUtf8(out, c->unit);
    }
    text.remove_prefix(c->size);
  }
  return out;
}

std::string Utf16BigEndian(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    const DecodedRune r = DecodeRune(utf8);
    utf8.remove_prefix(r.size);
    const char32_t c = r.valid ? r.rune : 0xFFFD;
    if (c < 0x10000) {
      AppendUnit(out, static_cast<char16_t>(c));
    } else {
      // For U+1F600 the offset is 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200
      // give DE00.
      AppendUnit(out, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      AppendUnit(out, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

}  // namespace platform
