/*
 * Finds the first whole tag in a buffer that may end anywhere, keeping no state between calls.
 * ScanXmlTag steps over text and CDATA sections, settles declarations itself and hands element
 * tags to ScanElementTag, which walks them with a Cursor. Running out of text gives kIncomplete,
 * so a caller can append more bytes and scan again from the start of the same buffer; kMalformed
 * means that more bytes would not help.
 */
#include "platform/net/opening/xml_tags.h"

namespace platform::opening {
namespace {

using Outcome = XmlScan::Outcome;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Quotes and '<' end a name too, so "<a<" stops after "a" and is then rejected for lack of white
// space.
bool EndsName(char c) { return IsSpace(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\''; }

// Reads a tag's parts from a position within it; every reader stops at the end of the text,
// where the tag is incomplete.
class Cursor {
 public:
  Cursor(std::string_view text, size_t at) : text_(text), at_(at) {}
  bool AtEnd() const { return at_ >= text_.size(); }
  // Must not be called at the end of the text; callers test AtEnd() first.
  char Peek() const { return text_[at_]; }
  size_t at() const { return at_; }
  void Skip(size_t n) { at_ += n; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(Peek())) ++at_;
  }
  std::string_view Name() {
    const size_t begin = at_;
    while (!AtEnd() && !EndsName(Peek())) ++at_;
    return text_.substr(begin, at_ - begin);
  }
  bool StartsWith(std::string_view s) const { return text_.substr(at_).starts_with(s); }

 private:
  std::string_view text_;
  size_t at_;
};

XmlScan Malformed() { return XmlScan{Outcome::kMalformed, {}, 0, 0}; }
XmlScan Incomplete() { return XmlScan{Outcome::kIncomplete, {}, 0, 0}; }

// A start, empty or end tag at `begin` ('<' and a name character or '/').
XmlScan ScanElementTag(std::string_view text, size_t begin) {
  Cursor c(text, begin + 1);
  XmlScan scan{Outcome::kTag, {}, begin, 0};
  XmlTag& tag = scan.tag;
  const bool end = !c.AtEnd() && c.Peek() == '/';
  if (end) c.Skip(1);
  tag.name = c.Name();
  // This goes before the test for an empty name: "</" may still get its name, while "< a>" never
  // can. A name that touches the end of the text may also be cut short.
  if (c.AtEnd()) return Incomplete();
  if (tag.name.empty()) return Malformed();
  if (end) {
    tag.kind = XmlTag::Kind::kEnd;
    c.SkipSpace();
    if (c.AtEnd()) return Incomplete();
    if (c.Peek() != '>') return Malformed();
    // Counted from the start of the text, not from `begin`, so that a caller can drop the tag and
    // what precedes it in one go.
    scan.size = c.at() + 1;
    return scan;
  }
  for (;;) {
    const size_t before_space = c.at();
    c.SkipSpace();
    if (c.AtEnd()) return Incomplete();
    if (c.Peek() == '>' || c.Peek() == '/') {
      tag.kind = c.Peek() == '>' ? XmlTag::Kind::kStart : XmlTag::Kind::kEmpty;
      if (tag.kind == XmlTag::Kind::kEmpty) {
        c.Skip(1);
        if (c.AtEnd()) return Incomplete();
        if (c.Peek() != '>') return Malformed();
      }
      scan.size = c.at() + 1;
      return scan;
    }
    // In "<a x='1'y='2'>" the cursor is still at 'y' after SkipSpace().
    if (c.at() == before_space) return Malformed();  // attributes are set apart by white space
    XmlAttribute attribute;
    attribute.name = c.Name();
    c.SkipSpace();
    if (c.AtEnd()) return Incomplete();
    if (attribute.name.empty() || c.Peek() != '=') return Malformed();
    c.Skip(1);
    c.SkipSpace();
    if (c.AtEnd()) return Incomplete();
    const char quote = c.Peek();
    if (quote != '"' && quote != '\'') return Malformed();
    const size_t value_begin = c.at() + 1;
    // Looks for the matching quote, not for '>', since a value such as "a>b" may hold one.
    const size_t value_end = text.find(quote, value_begin);
    if (value_end == std::string_view::npos) return Incomplete();
    const std::string_view value = text.substr(value_begin, value_end - value_begin);
    if (value.find('<') != std::string_view::npos) return Malformed();
    attribute.value = value;
    tag.attributes.push_back(std::move(attribute));
    // Skip() is relative. In "<a x='1'>" the cursor is at 5 and value_end is 7, so it moves 3 to
    // the '>' at 8.
    c.Skip(value_end + 1 - c.at());
  }
}

}  // namespace

const std::string* XmlTag::Attribute(std::string_view name) const {
  for (const XmlAttribute& a : attributes) {
    // Points into this tag, so it lasts only as long as the attributes do.
    if (a.name == name) return &a.value;
  }
  return nullptr;
}

XmlScan ScanXmlTag(std::string_view text) {
  constexpr std::string_view kCdataOpen = "<![CDATA[";
  constexpr std::string_view kCdataClose = "]]>";
  constexpr std::string_view kDeclarationOpen = "<?xml";
  constexpr std::string_view kDeclarationClose = "?>";
  size_t at = 0;
  for (;;) {
    const size_t begin = text.find('<', at);
    if (begin == std::string_view::npos) return Incomplete();
    const std::string_view rest = text.substr(begin);
    if (rest.size() < 2) return Incomplete();
    if (rest.starts_with(kCdataOpen)) {
      const size_t close = text.find(kCdataClose, begin + kCdataOpen.size());
      if (close == std::string_view::npos) return Incomplete();
      // For "<![CDATA[<a>]]><b>" the close is found at 12 and the search resumes at 15, so the
      // "<a>" inside is never taken for a tag.
      at = close + kCdataClose.size();
      continue;
    }
    if (rest[1] == '!') {
      // A comment or a document type, or the start of a CDATA section not yet all here.
      if (kCdataOpen.starts_with(rest.substr(0, kCdataOpen.size()))) return Incomplete();
      return Malformed();
    }
    if (rest[1] == '?') {
      // Telling "<?xml " from "<?xml-stylesheet" takes the character after "<?xml", so five bytes
      // are not yet enough.
      if (rest.size() <= kDeclarationOpen.size()) {
        return kDeclarationOpen.starts_with(rest) ? Incomplete() : Malformed();
      }
      if (!rest.starts_with(kDeclarationOpen) || !IsSpace(rest[kDeclarationOpen.size()])) return Malformed();
      const size_t close = text.find(kDeclarationClose, begin + kDeclarationOpen.size());
      if (close == std::string_view::npos) return Incomplete();
      XmlScan scan{Outcome::kTag, {}, begin, close + kDeclarationClose.size()};
      scan.tag.kind = XmlTag::Kind::kDeclaration;
      return scan;
    }
    return ScanElementTag(text, begin);
  }
}

}  // namespace platform::opening
