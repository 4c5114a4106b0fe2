#include "platform/cert/pem.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/text.h"

// Written by hand: OpenSSL's PEM reader gives up on a good block that follows a BEGIN line without
// its END, and its base64 decoder accepts '=' in the middle of the text.

namespace platform {
namespace {

constexpr std::string_view kBeginPrefix = "-----BEGIN ";
constexpr std::string_view kEndPrefix = "-----END ";
constexpr std::string_view kDashes = "-----";

// Blanks that may end a line, a CR of a CRLF line end among them.
constexpr std::string_view kLineSpace = " \t\r";

bool IsLineSpace(char c) { return kLineSpace.find(c) != std::string_view::npos; }

// The label of an encapsulation boundary "<prefix><label>-----" (trailing blanks allowed).
std::optional<std::string_view> BoundaryLabel(std::string_view line, std::string_view prefix) {
  line = ascii::TrimRight(line, kLineSpace);
  if (line.size() < prefix.size() + kDashes.size() || !line.starts_with(prefix) ||
      !line.ends_with(kDashes)) {
    return std::nullopt;
  }
  return line.substr(prefix.size(), line.size() - prefix.size() - kDashes.size());
}

// Splits a text into lines at LF; a CR before the LF stays on the line and counts as a blank.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) {}

  bool Next(std::string_view& line) {
    if (done_) return false;
    const size_t lf = rest_.find('\n');
    if (lf == std::string_view::npos) {
      line = rest_;
      done_ = true;
    } else {
      line = rest_.substr(0, lf);
      rest_.remove_prefix(lf + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

bool HasColon(std::string_view line) { return line.find(':') != std::string_view::npos; }

// "key: value", the key a field name (RFC 822: printable ASCII but space and colon).
bool IsHeaderLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return c > ' ' && c < 0x7f; });
}

// The body between the boundaries: optional "key: value" header lines ended by an empty line or
// by the first base64 line, then base64. A header line of any other form, a continuation line
// (one that starts with a blank) among them, spoils the block.
std::optional<std::string> DecodeBody(const std::vector<std::string_view>& lines) {
  size_t i = 0;
  if (!lines.empty() && HasColon(lines[0])) {
    for (; i < lines.size(); ++i) {
      const std::string_view line = ascii::TrimRight(lines[i], kLineSpace);
      if (line.empty()) {
        ++i;
        break;
      }
      if (!HasColon(line) && !IsLineSpace(line[0])) break;  // the base64 text begins
      if (!IsHeaderLine(line)) return std::nullopt;          // a continuation line among others
    }
  }
  std::string text;
  for (; i < lines.size(); ++i) {
    text.append(lines[i]);
    text.push_back('\n');
  }
  return DecodeBase64(text);
}

// The value of each base64 character, -1 for any other byte: one table look-up per character.
constexpr std::array<int8_t, 256> kBase64Values = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return values;
}();

int Base64Value(char c) { return kBase64Values[static_cast<uint8_t>(c)]; }

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  // Written into a buffer sized for the whole text and cut to length at the end: appending byte
  // by byte cost more than the rest of the decoding.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  char* o = out.data();
  uint32_t acc = 0;
  int digits = 0;  // data characters in the current group of four
  int pad = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      if (++pad > 2) return std::nullopt;
      continue;
    }
    if (pad != 0) return std::nullopt;  // data after padding
    const int v = Base64Value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++digits == 4) {
      *o++ = static_cast<char>(acc >> 16);
      *o++ = static_cast<char>((acc >> 8) & 0xff);
      *o++ = static_cast<char>(acc & 0xff);
      acc = 0;
      digits = 0;
    }
  }
  if (pad == 0) {
    if (digits != 0) return std::nullopt;
  } else if (digits + pad != 4) {
    return std::nullopt;
  } else if (digits == 2) {
    *o++ = static_cast<char>(acc >> 4);
  } else {  // three digits, one pad
    *o++ = static_cast<char>(acc >> 10);
    *o++ = static_cast<char>((acc >> 2) & 0xff);
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

namespace {

// The first complete block, of any label when `wanted` is null.
std::optional<std::string> FirstBlock(std::string_view content, const std::string_view* wanted) {
  LineCursor cursor(content);
  std::string_view line;
  bool have_line = cursor.Next(line);
  while (have_line) {
    const std::optional<std::string_view> label = BoundaryLabel(line, kBeginPrefix);
    have_line = cursor.Next(line);
    if (!label) continue;

    // Inside a block: gather the body up to an END line. A new BEGIN line abandons this block
    // (it had no END) and is looked at again by the outer loop.
    std::vector<std::string_view> body;
    while (have_line && !BoundaryLabel(line, kBeginPrefix) && !BoundaryLabel(line, kEndPrefix)) {
      body.push_back(line);
      have_line = cursor.Next(line);
    }
    if (!have_line) return std::nullopt;
    const std::optional<std::string_view> end_label = BoundaryLabel(line, kEndPrefix);
    if (!end_label) continue;  // a BEGIN line: start over there
    have_line = cursor.Next(line);
    if (*end_label != *label || (wanted != nullptr && *label != *wanted)) continue;
    if (std::optional<std::string> decoded = DecodeBody(body)) return decoded;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FirstPemBlock(std::string_view content) { return FirstBlock(content, nullptr); }

std::optional<std::string> FirstPemBlockLabelled(std::string_view content, std::string_view label) {
  return FirstBlock(content, &label);
}

}  // namespace platform
