// Helpers shared by the fuzz targets: a property check that stops the run, an unquoter for the
// texts platform::Quote writes, and a UTF-8 decoder of their own so that the checks do not lean on
// the code they test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A broken property is a finding like a crash: libFuzzer saves the input on abort().
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "PROPERTY BROKEN: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "  detail: %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void Check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) Fail(what, detail);
}

// One code point of strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), or
// nullopt for an invalid or cut-off sequence.
struct Rune {
  char32_t value;
  size_t size;
};
inline std::optional<Rune> NextRune(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = b(0);
  if (b0 < 0x80) return Rune{b0, 1};
  size_t size;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    size = 2, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    size = 3, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    size = 4, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < size) return std::nullopt;
  char32_t value = b0 & (0x7F >> size);
  for (size_t i = 1; i < size; ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (b(i) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Rune{value, size};
}

// The text split into characters: a valid sequence is one character, any other byte one as well.
inline std::vector<std::string_view> Characters(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    const std::optional<Rune> r = NextRune(s);
    const size_t n = r ? r->size : 1;
    out.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return out;
}

inline bool IsValidUtf8(std::string_view s) {
  while (!s.empty()) {
    const std::optional<Rune> r = NextRune(s);
    if (!r) return false;
    s.remove_prefix(r->size);
  }
  return true;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // Quote writes lower-case digits only
}

inline void AppendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Reverses platform::Quote; nullopt when the text is not something Quote can write.
inline std::optional<std::string> Unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (size_t i = 0; i < q.size();) {
    const char c = q[i];
    if (c == '"') return std::nullopt;  // a bare quote inside
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= q.size()) return std::nullopt;
    const char e = q[i + 1];
    i += 2;
    switch (e) {
      case '"': out += '"'; continue;
      case '\\': out += '\\'; continue;
      case 'a': out += '\a'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'v': out += '\v'; continue;
      default: break;
    }
    const size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits == 0 || i + digits > q.size()) return std::nullopt;
    uint32_t value = 0;
    for (size_t k = 0; k < digits; ++k) {
      const int d = HexDigit(q[i + k]);
      if (d < 0) return std::nullopt;
      value = value << 4 | static_cast<uint32_t>(d);
    }
    i += digits;
    if (e == 'x') {
      out += static_cast<char>(value);
    } else {
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
      AppendUtf8(out, value);
    }
  }
  return out;
}

// Whether a quoted text has only printable characters: valid UTF-8 with no C0 or C1 control, no
// DEL, and none of the separators and format characters that move or hide text.
inline bool IsPrintableText(std::string_view s) {
  while (!s.empty()) {
    const std::optional<Rune> r = NextRune(s);
    if (!r) return false;
    const char32_t v = r->value;
    if (v < 0x20 || (v >= 0x7F && v <= 0x9F)) return false;
    if (v == 0x2028 || v == 0x2029 || v == 0xFEFF || (v >= 0x200B && v <= 0x200F) ||
        (v >= 0x202A && v <= 0x202E) || (v >= 0x2066 && v <= 0x2069)) {
      return false;
    }
    s.remove_prefix(r->size);
  }
  return true;
}

// Standard base64 with padding, for building inputs.
inline std::string EncodeBase64(std::string_view data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(data[i]) << 16 | static_cast<uint8_t>(data[i + 1]) << 8 |
                       static_cast<uint8_t>(data[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  if (data.size() - i == 1) {
    const uint32_t v = static_cast<uint8_t>(data[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (data.size() - i == 2) {
    const uint32_t v = static_cast<uint8_t>(data[i]) << 16 | static_cast<uint8_t>(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace fuzz
