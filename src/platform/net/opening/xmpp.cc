// XMPP (RFC 6120) up to STARTTLS: the client's stream header, the server's stream header and
// stream features, <starttls/>, and <proceed/>.
#include <string>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/net/opening/opening_limits.h"
#include "platform/net/opening/protocols.h"
#include "platform/net/opening/xml_tags.h"

namespace platform::opening {
namespace {

constexpr std::string_view kStreamsNamespace = "http://etherx.jabber.org/streams";
constexpr std::string_view kTlsNamespace = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr std::string_view kStreamErrorsNamespace = "urn:ietf:params:xml:ns:xmpp-streams";
constexpr std::string_view kStartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";

// `text` for an attribute value between single quotes.
std::string EscapeAttribute(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string StreamHeader(std::string_view server_name) {
  return "<?xml version='1.0'?><stream:stream to='" + EscapeAttribute(server_name) +
         "' version='1.0' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
}

// A tag with its element's namespace resolved and its place in the tree.
struct Event {
  XmlTag tag;
  std::string raw;        // the tag as the server wrote it, for error texts
  std::string space;      // the element's namespace
  std::string local;      // the element's name without its prefix
  int depth = 0;          // the element's depth: 1 for the stream, 2 for the stream's children
};

// Reads the server's stream tag by tag, never past the '>' that ends the tag asked for, and
// keeps the namespace declarations of the open elements.
class StreamReader {
 public:
  explicit StreamReader(OpeningStream& stream) : stream_(stream) {}

  Result<Event> Next() {
    for (;;) {
      const XmlScan scan = ScanXmlTag(pending_);
      if (scan.outcome == XmlScan::Outcome::kMalformed) return std::unexpected(stream_.BreachQuoting(pending_));
      if (scan.outcome == XmlScan::Outcome::kTag) {
        Event event = Resolve(scan.tag, pending_.substr(scan.tag_begin, scan.size - scan.tag_begin));
        pending_.erase(0, scan.size);
        return event;
      }
      // Text and a tag together fit in one line's bound; the tag ends at a '>', and so does
      // every read.
      const ByteLimit room{kMaxLine.bytes - pending_.size(), kMaxLine.text};
      if (room.bytes == 0) return std::unexpected(stream_.Failure("the server's XML tag is " + LargerThan(kMaxLine)));
      Result<std::string> more = stream_.ReadThrough('>', room, "XML tag");
      if (!more) return std::unexpected(more.error());
      pending_ += *more;
    }
  }

 private:
  using Scope = std::vector<std::pair<std::string, std::string>>;  // prefix, namespace

  Event Resolve(const XmlTag& tag, std::string_view raw) {
    Event event{tag, std::string(raw), {}, {}, 0};
    if (tag.kind == XmlTag::Kind::kDeclaration) return event;
    if (tag.kind != XmlTag::Kind::kEnd) {
      Scope scope;
      for (const XmlAttribute& a : tag.attributes) {
        if (a.name == "xmlns") scope.emplace_back("", a.value);
        if (a.name.starts_with("xmlns:")) scope.emplace_back(a.name.substr(6), a.value);
      }
      scopes_.push_back(std::move(scope));
    }
    const size_t colon = tag.name.find(':');
    const std::string prefix = colon == std::string::npos ? "" : tag.name.substr(0, colon);
    event.local = colon == std::string::npos ? tag.name : tag.name.substr(colon + 1);
    event.space = Lookup(prefix);
    event.depth = static_cast<int>(scopes_.size());
    if (tag.kind != XmlTag::Kind::kStart && !scopes_.empty()) scopes_.pop_back();
    return event;
  }

  std::string Lookup(std::string_view prefix) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      for (const auto& [p, space] : *scope) {
        if (p == prefix) return space;
      }
    }
    return "";
  }

  OpeningStream& stream_;
  std::string pending_;
  std::vector<Scope> scopes_;
};

bool Is(const Event& e, std::string_view space, std::string_view local) { return e.space == space && e.local == local; }

// A child of the stream, read whole: its first tag and the names of its own children.
struct Element {
  Event first;
  std::vector<std::pair<std::string, std::string>> children;  // namespace, name
};

Result<Element> ReadStreamChild(OpeningStream& stream, StreamReader& reader) {
  Result<Event> first = reader.Next();
  if (!first) return std::unexpected(first.error());
  if (first->tag.kind == XmlTag::Kind::kEnd && first->depth == 1) {
    return std::unexpected(stream.Failure("the server ended the stream"));
  }
  if (first->depth != 2 || first->tag.kind == XmlTag::Kind::kEnd ||
      first->tag.kind == XmlTag::Kind::kDeclaration) {
    return std::unexpected(stream.BreachQuoting(first->raw));
  }
  Element element{std::move(*first), {}};
  if (element.first.tag.kind == XmlTag::Kind::kEmpty) return element;
  for (;;) {
    Result<Event> next = reader.Next();
    if (!next) return std::unexpected(next.error());
    if (next->tag.kind == XmlTag::Kind::kDeclaration) return std::unexpected(stream.BreachQuoting(next->raw));
    if (next->depth == 2) {  // its end tag
      if (next->tag.name != element.first.tag.name) return std::unexpected(stream.BreachQuoting(next->raw));
      return element;
    }
    if (next->depth == 3 && next->tag.kind != XmlTag::Kind::kEnd) {
      element.children.emplace_back(next->space, next->local);
    }
  }
}

// The error for a <stream:error>: its condition, the child in the stream errors' namespace.
Error StreamError(OpeningStream& stream, const Element& error) {
  for (const auto& [space, name] : error.children) {
    if (space == kStreamErrorsNamespace && name != "text") return stream.Failure("stream error " + Quote(name));
  }
  return stream.Failure("stream error");
}

// Whether a stream header's version is 1.0 or later: only then are there stream features.
bool HasFeatures(const XmlTag& header) {
  const std::string* version = header.Attribute("version");
  if (version == nullptr) return false;
  const std::string_view major = std::string_view(*version).substr(0, version->find('.'));
  if (major.empty() || major.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return major.find_first_not_of('0') != std::string_view::npos;
}

}  // namespace

Status SpeakXmpp(OpeningStream& stream, std::string_view server_name) {
  if (Status sent = stream.Send(StreamHeader(server_name)); !sent) return sent;
  StreamReader reader(stream);
  Result<Event> header = reader.Next();
  if (header && header->tag.kind == XmlTag::Kind::kDeclaration) header = reader.Next();
  if (!header) return std::unexpected(header.error());
  if (header->tag.kind != XmlTag::Kind::kStart || !Is(*header, kStreamsNamespace, "stream")) {
    return std::unexpected(stream.BreachQuoting(header->raw));
  }
  if (!HasFeatures(header->tag)) {
    return std::unexpected(stream.Failure("no STARTTLS: the server's stream is older than XMPP 1.0 and has no features"));
  }

  for (;;) {
    Result<Element> element = ReadStreamChild(stream, reader);
    if (!element) return std::unexpected(element.error());
    if (Is(element->first, kStreamsNamespace, "error")) return std::unexpected(StreamError(stream, *element));
    if (!Is(element->first, kStreamsNamespace, "features")) continue;
    bool offered = false;
    for (const auto& [space, name] : element->children) offered |= space == kTlsNamespace && name == "starttls";
    if (!offered) return std::unexpected(stream.Failure("no STARTTLS in the server's stream features"));
    break;
  }

  if (Status sent = stream.Send(kStartTls); !sent) return sent;
  Result<Element> answer = ReadStreamChild(stream, reader);
  if (!answer) return std::unexpected(answer.error());
  if (Is(answer->first, kTlsNamespace, "proceed")) return stream.ExpectNothingMore();
  if (Is(answer->first, kTlsNamespace, "failure")) {
    return std::unexpected(stream.Failure("STARTTLS refused: " + Quote(answer->first.raw)));
  }
  if (Is(answer->first, kStreamsNamespace, "error")) return std::unexpected(StreamError(stream, *answer));
  return std::unexpected(stream.BreachQuoting(answer->first.raw));
}

}  // namespace platform::opening
