#include "platform/base/text.h"

#include <utf8proc.h>

#include <cstdio>

namespace platform {
namespace {

// The White_Space property of Unicode is this fixed list of 25 code points.
bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

char LowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Printable: categories L, M, N, P, S, and the ASCII space.
bool IsPrintable(char32_t r) {
  if (r == ' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

void AppendHex(std::string& out, const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

// True for the bytes that stand for themselves in every text: printable ASCII, less the double
// quote and the backslash when quoting.
bool PlainAscii(unsigned char c, bool quoting) {
  return c >= 0x20 && c < 0x7F && !(quoting && (c == '"' || c == '\\'));
}

// The one escaping table, so that Quote and AppendEscaped write the same escape for a character.
// With `quoting`, double quotes and backslashes are escaped as well (Quote); without it they stand
// as they are (AppendEscaped).
void AppendText(std::string& out, std::string_view text, bool quoting) {
  while (!text.empty()) {
    // Runs of plain ASCII, by far the most common text, are copied whole.
    size_t plain = 0;
    while (plain < text.size() && PlainAscii(static_cast<unsigned char>(text[plain]), quoting)) ++plain;
    out.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) break;

    const DecodedRune d = DecodeRune(text);
    if (!d.valid) {
      AppendHex(out, "\\x%02x", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    const char32_t r = d.rune;
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (r < 0x20 || r == 0x7F) {
          AppendHex(out, "\\x%02x", static_cast<unsigned>(r));
        } else if (IsPrintable(r)) {
          out.append(text.substr(0, d.size));
        } else if (r < 0x10000) {
          AppendHex(out, "\\u%04x", static_cast<unsigned>(r));
        } else {
          AppendHex(out, "\\U%08x", static_cast<unsigned>(r));
        }
    }
    text.remove_prefix(d.size);
  }
}

}  // namespace

DecodedRune DecodeRune(std::string_view text) {
  if (text.empty()) return {0xFFFD, 0, false};
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char b0 = s[0];
  if (b0 < 0x80) return {b0, 1, true};
  size_t need;
  char32_t r;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  if (text.size() < need + 1) return {0xFFFD, 1, false};
  for (size_t i = 1; i <= need; ++i) {
    const unsigned char b = s[i];
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {0xFFFD, 1, false};
    r = (r << 6) | (b & 0x3F);
  }
  return {r, need + 1, true};
}

namespace ascii {

std::string_view TrimRight(std::string_view text, std::string_view bytes) {
  while (!text.empty() && bytes.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text, std::string_view bytes) {
  while (!text.empty() && bytes.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  return TrimRight(text, bytes);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerByte(c);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerByte(a[i]) != LowerByte(b[i])) return false;
  }
  return true;
}

std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = LowerByte(text[0]);
  return text;
}

}  // namespace ascii

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    const DecodedRune d = DecodeRune(text);
    if (!d.valid || !IsUnicodeSpace(d.rune)) break;
    text.remove_prefix(d.size);
  }
  // From the end: step back to the start of the last sequence, at most four bytes.
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const DecodedRune d = DecodeRune(text.substr(start));
    if (!d.valid || d.size != text.size() - start || !IsUnicodeSpace(d.rune)) break;
    text.remove_suffix(d.size);
  }
  return text;
}

bool EqualSimpleFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const DecodedRune ra = DecodeRune(a);
    const DecodedRune rb = DecodeRune(b);
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
    if (ra.rune == rb.rune) continue;
    const auto ca = static_cast<utf8proc_int32_t>(ra.rune);
    const auto cb = static_cast<utf8proc_int32_t>(rb.rune);
    if (utf8proc_tolower(ca) != utf8proc_tolower(cb) && utf8proc_toupper(ca) != utf8proc_toupper(cb)) {
      return false;
    }
  }
  return a.empty() && b.empty();
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  AppendText(out, text, /*quoting=*/true);
  out += '"';
  return out;
}

void AppendEscaped(std::string& out, std::string_view text) { AppendText(out, text, /*quoting=*/false); }

}  // namespace platform
