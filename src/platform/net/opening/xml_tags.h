// The tags of an XML stream, one at a time, as far as an XMPP opening needs them: the restricted
// XML of XMPP (no comments, no processing instructions but the declaration, no document type),
// with the text between tags passed over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::opening {

struct XmlAttribute {
  std::string name;   // qualified, as written ("xmlns:stream")
  std::string value;  // as written between the quotes; references are not expanded
};

struct XmlTag {
  enum class Kind { kDeclaration, kStart, kEnd, kEmpty };
  Kind kind = Kind::kStart;
  std::string name;  // qualified, as written ("stream:features"); empty for the declaration
  std::vector<XmlAttribute> attributes;

  // The value of the attribute `name`, or nullptr.
  const std::string* Attribute(std::string_view name) const;
};

struct XmlScan {
  enum class Outcome {
    kTag,         // a whole tag: `tag`, ending `size` bytes into the text
    kIncomplete,  // the text ends before the next tag does
    kMalformed,   // not XML that XMPP allows
  };
  Outcome outcome = Outcome::kIncomplete;
  XmlTag tag;
  size_t tag_begin = 0;  // where the tag begins, after the text before it
  size_t size = 0;       // where the tag ends
};

// Looks for the next tag in `text`, passing over character data and CDATA sections before it.
XmlScan ScanXmlTag(std::string_view text);

}  // namespace platform::opening
