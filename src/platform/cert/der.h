// Reading DER (ITU-T X.690, distinguished encoding rules) element by element, refusing every
// other BER form: the checks that OpenSSL's lenient decoder leaves to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::der {

enum class TagClass : uint8_t {
  kUniversal = 0,
  kApplication = 1,
  kContextSpecific = 2,
  kPrivate = 3,
};

inline constexpr uint32_t kBoolean = 1;
inline constexpr uint32_t kBitString = 3;
inline constexpr uint32_t kSequence = 16;
inline constexpr uint32_t kSet = 17;

struct Element {
  TagClass tag_class;
  bool constructed;
  uint32_t tag;
  std::string_view content;
  std::string_view encoded;  // the whole element: identifier, length and content

  bool Is(TagClass c, uint32_t t) const { return tag_class == c && tag == t; }
  bool IsUniversal(uint32_t t) const { return Is(TagClass::kUniversal, t); }
};

// How the lengths of elements may be written.
enum class Lengths : uint8_t {
  kShortest,     // DER: the one shortest form
  kAnyDefinite,  // BER's definite forms as well, such as the four-byte long form that LDAP
                 // servers write for every length; never the indefinite form
};

// Takes elements one after another off the front of a text. Only DER framing is read: tag
// numbers and definite lengths in their shortest forms (or, by `lengths`, in any definite form);
// an element may not run past the text.
class Reader {
 public:
  explicit Reader(std::string_view data, Lengths lengths = Lengths::kShortest)
      : rest_(data), lengths_(lengths) {}

  bool empty() const { return rest_.empty(); }
  size_t Remaining() const { return rest_.size(); }
  // The next element, or nullopt when the framing is not DER (the reader then stays put).
  std::optional<Element> Next();

 private:
  std::string_view rest_;
  Lengths lengths_;
};

// A BOOLEAN's content in DER: one byte, 0x00 or 0xFF.
bool IsBoolean(std::string_view content);

// A BIT STRING's content in DER: the count of unused bits (0 to 7, and 0 when there are no
// bits), then the bits, the unused ones zero.
bool IsBitString(std::string_view content);

// The size of the element at the start of `data` when it and everything inside it is DER: the
// framing of Reader at every depth (at most `max_depth` nested constructed levels), constructed
// forms for SEQUENCE and SET and primitive ones for every other universal type, no
// end-of-contents marker, and BOOLEAN and BIT STRING contents as above. The contents of other
// primitive elements are not looked into.
std::optional<size_t> CheckedElementSize(std::string_view data, int max_depth = 32);

}  // namespace platform::der
