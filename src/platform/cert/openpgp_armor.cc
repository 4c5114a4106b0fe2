#include "platform/cert/openpgp_armor.h"

#include <cstdint>
#include <optional>

#include "platform/base/text.h"
#include "platform/cert/pem.h"

// Written by hand: the PEM reader takes the first block only and knows neither the armour's
// checksum line nor its header block, and OpenSSL has no OpenPGP armour.

namespace platform::openpgp {
namespace {

constexpr std::string_view kBegin = "-----BEGIN PGP ";
constexpr std::string_view kEnd = "-----END PGP ";
constexpr std::string_view kDashes = "-----";
constexpr std::string_view kSignedMessage = "SIGNED MESSAGE";
constexpr std::string_view kLineSpace = " \t\r";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // editors put it in front of text

std::string_view WithoutByteOrderMark(std::string_view content) {
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  return content;
}

// The label of a boundary line "<prefix><label>-----", blanks at the end allowed.
std::optional<std::string_view> Label(std::string_view line, std::string_view prefix) {
  line = ascii::TrimRight(line, kLineSpace);
  if (!line.starts_with(prefix) || line.size() < prefix.size() + kDashes.size() || !line.ends_with(kDashes)) {
    return std::nullopt;
  }
  return line.substr(prefix.size(), line.size() - prefix.size() - kDashes.size());
}

// The CRC-24 of RFC 4880, section 6.1.
uint32_t Crc24(std::string_view data) {
  uint32_t crc = 0xB704CE;
  for (const char c : data) {
    crc ^= static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      if ((crc & 0x1000000) != 0) crc ^= 0x1864CFB;
    }
  }
  return crc & 0xFFFFFF;
}

class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  bool Next(std::string_view& line) {
    if (done_) return false;
    const size_t lf = rest_.find('\n');
    line = rest_.substr(0, lf);
    if (lf == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(lf + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// "Key: value" header line: a name of printable ASCII without blanks, then ": ".
bool IsHeaderLine(std::string_view line) {
  const size_t colon = line.find(": ");
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (size_t i = 0; i < colon; ++i) {
    if (line[i] <= ' ' || line[i] >= 0x7f) return false;
  }
  return true;
}

}  // namespace

bool HasArmor(std::string_view content) {
  Lines lines(WithoutByteOrderMark(content));
  for (std::string_view line; lines.Next(line);) {
    if (line.starts_with(kBegin)) return true;
  }
  return false;
}

Result<std::string> Dearmor(std::string_view content) {
  std::string data;
  Lines lines(WithoutByteOrderMark(content));
  std::string_view line;
  while (lines.Next(line)) {
    const std::optional<std::string_view> label = Label(line, kBegin);
    if (!label || *label == kSignedMessage) continue;
    std::string base64;
    std::optional<std::string_view> checksum;
    enum { kStart, kHeaders, kBody } part = kStart;
    bool ended = false;
    while (lines.Next(line)) {
      if (Label(line, kEnd)) {
        ended = true;
        break;
      }
      const std::string_view text = ascii::Trim(line, kLineSpace);
      if (part == kStart) {
        part = IsHeaderLine(text) ? kHeaders : kBody;
        if (part == kHeaders || text.empty()) continue;
      }
      if (part == kHeaders) {
        // Headers up to the empty line; none of them is read. A line of another form begins the
        // base64 text all the same.
        if (text.empty()) part = kBody;
        if (text.empty() || IsHeaderLine(text)) continue;
        part = kBody;
      }
      if (text.empty()) continue;
      if (text.starts_with('=') && text.size() == 5) {
        checksum = text.substr(1);
        continue;
      }
      if (checksum) return Fail("openpgp: armour: bad base64");  // text after the checksum
      base64.append(text);
    }
    if (!ended) return Fail("openpgp: armour: no END line after a BEGIN line");
    const std::optional<std::string> block = DecodeBase64(base64);
    if (!block) return Fail("openpgp: armour: bad base64");
    if (checksum) {
      const std::optional<std::string> crc = DecodeBase64(*checksum);
      if (!crc || crc->size() != 3) return Fail("openpgp: armour: bad base64");
      const uint32_t want = static_cast<uint32_t>(static_cast<uint8_t>((*crc)[0])) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>((*crc)[1])) << 8 |
                            static_cast<uint8_t>((*crc)[2]);
      if (Crc24(*block) != want) return Fail("openpgp: armour: checksum does not match");
    }
    data += *block;
  }
  return data;
}

}  // namespace platform::openpgp
