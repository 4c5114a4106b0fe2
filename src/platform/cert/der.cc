#include "platform/cert/der.h"

namespace platform::der {

std::optional<Element> Reader::Next() {
  const std::string_view der = rest_;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(der[i]); };
  size_t pos = 0;
  if (der.size() < 2) return std::nullopt;
  const uint8_t identifier = byte(pos++);
  uint32_t tag = identifier & 0x1f;
  if (tag == 0x1f) {
    tag = 0;
    for (int digits = 0;; ++digits) {
      if (pos >= der.size() || digits == 4) return std::nullopt;
      const uint8_t b = byte(pos++);
      if (digits == 0 && b == 0x80) return std::nullopt;  // leading zero digit
      tag = (tag << 7) | (b & 0x7f);
      if ((b & 0x80) == 0) break;
    }
    if (tag < 0x1f) return std::nullopt;  // should have used the short form
  }
  if (pos >= der.size()) return std::nullopt;
  const uint8_t first_length = byte(pos++);
  size_t length = first_length;
  if (first_length == 0x80) return std::nullopt;  // indefinite length
  if (first_length > 0x80) {
    const bool shortest = lengths_ == Lengths::kShortest;
    size_t count = first_length & 0x7f;
    if (der.size() - pos < count) return std::nullopt;
    if (!shortest) {
      // Leading zero bytes are allowed here, and the rest must fit as in DER.
      while (count > 0 && byte(pos) == 0) {
        ++pos;
        --count;
      }
    }
    if (count > 4 || (shortest && byte(pos) == 0)) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | byte(pos++);
    if (shortest && length < 0x80) return std::nullopt;  // should have used the short form
  }
  if (length > der.size() - pos) return std::nullopt;
  rest_.remove_prefix(pos + length);
  return Element{static_cast<TagClass>(identifier >> 6), (identifier & 0x20) != 0, tag,
                 der.substr(pos, length), der.substr(0, pos + length)};
}

bool IsBoolean(std::string_view content) {
  return content.size() == 1 && (content[0] == '\x00' || content[0] == '\xff');
}

bool IsBitString(std::string_view content) {
  if (content.empty()) return false;
  const unsigned unused = static_cast<uint8_t>(content[0]);
  if (unused > 7 || (content.size() == 1 && unused != 0)) return false;
  const unsigned last = static_cast<uint8_t>(content.back());
  return content.size() == 1 || (last & ((1u << unused) - 1)) == 0;
}

std::optional<size_t> CheckedElementSize(std::string_view data, int max_depth) {
  Reader reader(data);
  const std::optional<Element> element = reader.Next();
  if (!element) return std::nullopt;
  if (element->tag_class == TagClass::kUniversal) {
    if (element->tag == 0) return std::nullopt;  // end-of-contents belongs to indefinite lengths
    const bool sequence_or_set = element->tag == kSequence || element->tag == kSet;
    if (element->constructed != sequence_or_set) return std::nullopt;
    if (element->tag == kBoolean && !IsBoolean(element->content)) return std::nullopt;
    if (element->tag == kBitString && !IsBitString(element->content)) return std::nullopt;
  }
  if (element->constructed) {
    if (max_depth <= 0) return std::nullopt;
    std::string_view content = element->content;
    while (!content.empty()) {
      const std::optional<size_t> inner = CheckedElementSize(content, max_depth - 1);
      if (!inner) return std::nullopt;
      content.remove_prefix(*inner);
    }
  }
  return data.size() - reader.Remaining();
}

}  // namespace platform::der
