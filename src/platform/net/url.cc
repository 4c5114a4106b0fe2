// Hand-written rather than libcurl's URL API: curl_url splits in another order, rejects or
// rewrites some scheme-less forms and has error texts of its own, so the parts and the errors a
// location gives would depend on the libcurl version.
#include "platform/net/url.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/base/redaction.h"
#include "platform/base/text.h"
#include "platform/net/url_encoding.h"

namespace platform {
namespace {

using namespace url_encoding;

bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

std::string HostCharacterReason(char c) {
  return "invalid character " + Quote(std::string_view(&c, 1)) + " in host name";
}

// "", or ":" followed by digits only.
bool IsValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), IsDigit);
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ), an address of a form yet to come (RFC 3986
// 3.2.2): kept as it is written.
bool IsIpFuture(std::string_view inside) {
  if (inside.size() < 4 || (inside[0] != 'v' && inside[0] != 'V')) return false;
  size_t i = 1;
  while (i < inside.size() && IsHex(inside[i])) ++i;
  if (i == 1 || i + 1 >= inside.size() || inside[i] != '.') return false;
  return std::all_of(inside.begin() + static_cast<std::ptrdiff_t>(i) + 1, inside.end(),
                     [](char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':'; });
}

// Expects text to start with "[". The result is rebuilt from the checked pieces, with the zone's
// "%25" reduced to "%": "[fe80::1%25eth0]:80" becomes "[fe80::1%eth0]:80". Url::String writes that
// "%" as "%25" again.
Result<std::string> ParseIpLiteral(std::string_view text) {
  const size_t close = text.rfind(']');
  if (close == std::string_view::npos) return Fail("missing ']' in host");
  const std::string_view port = text.substr(close + 1);
  if (!IsValidOptionalPort(port)) return Fail("invalid port " + Quote(port) + " after host");
  const std::string_view inside = text.substr(1, close - 1);
  if (IsIpFuture(inside)) return std::string(text);
  // A zone identifier follows an escaped "%" (RFC 6874); it is kept to plain unreserved characters.
  const size_t zone_start = inside.find("%25");
  const std::string_view address = inside.substr(0, zone_start);
  for (size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    // A "%" seen here does not begin a "%25", as the address was cut before the first one. The
    // slice is taken from text, not from address, so that the reason shows what follows:
    // "[fe80::1%eth0]" reports "%et".
    if (c == '%') return Fail(EscapeReason(text.substr(1 + i)));
    if (!IsHex(c) && c != ':' && c != '.') return Fail(HostCharacterReason(c));
  }
  in6_addr parsed;
  if (inet_pton(AF_INET6, std::string(address).c_str(), &parsed) != 1) {
    return Fail("invalid IPv6 address " + Quote(address) + " in host");
  }
  std::string host = "[" + std::string(address);
  if (zone_start != std::string_view::npos) {
    const std::string_view zone = inside.substr(zone_start + 3);
    if (zone.empty()) return Fail("empty IPv6 zone in host");
    for (const char c : zone) {
      if (!IsUnreserved(c)) return Fail(HostCharacterReason(c));
    }
    host += "%";
    host += zone;
  }
  host += "]";
  host += port;
  return host;
}

// What a registered name may hold once decoded: the characters it may be written with, bytes of
// UTF-8 sequences, and "%" (written "%25"). A decoded delimiter (":", "/", "@", ...) or control
// byte would change where the name ends, so it fails as the character it is.
bool MayHoldDecoded(char c) { return IsUnreserved(c) || IsSubDelim(c) || IsHigh(c) || c == '%'; }

// A registered name or IPv4 address, with an optional port; escapes are decoded (RFC 3986 3.2.2).
Result<std::string> ParseHost(std::string_view text) {
  if (text.starts_with('[')) return ParseIpLiteral(text);
  // The last colon begins the port, so an earlier one stays in name and fails in the loop:
  // "a:b:80" splits into "a:b" and ":80", then reports ":".
  const size_t colon = text.rfind(':');
  const std::string_view port = colon == std::string_view::npos ? "" : text.substr(colon);
  if (!IsValidOptionalPort(port)) return Fail("invalid port " + Quote(port) + " after host");
  const std::string_view name = text.substr(0, colon);
  std::string host;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '%') {
      // Named as the rest of the location shows it, port included: "%" and at most two more.
      if (i + 2 >= name.size() || !IsHex(name[i + 1]) || !IsHex(name[i + 2])) {
        return Fail(EscapeReason(text.substr(i)));
      }
      // The two digits form one byte, "%C3" giving 12 << 4 | 3 = 0xC3. Decoding happens once, so
      // "%2541" yields "%41" and not "A".
      const char decoded = static_cast<char>(HexValue(name[i + 1]) << 4 | HexValue(name[i + 2]));
      if (!MayHoldDecoded(decoded)) return Fail(HostCharacterReason(decoded));
      host += decoded;
      i += 2;
    } else if (IsUnreserved(c) || IsSubDelim(c) || IsHigh(c)) {
      host += c;
    } else {
      return Fail(HostCharacterReason(c));
    }
  }
  host += port;
  return host;
}

bool IsValidUserinfo(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '%' || c == '@';
  });
}

// User information before the last "@", then the host.
Status ParseAuthority(std::string_view authority, Url& url) {
  const size_t at = authority.rfind('@');
  Result<std::string> host =
      ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return std::unexpected(host.error());
  url.host = std::move(*host);
  if (at == std::string_view::npos) return {};

  const std::string_view userinfo = authority.substr(0, at);
  if (!IsValidUserinfo(userinfo)) return Fail("net/url: invalid userinfo");
  // Split before decoding, so that an escaped colon stays data: "a%3Ab:c" gives the name "a:b" and
  // the password "c". A later raw colon belongs to the password.
  const size_t colon = userinfo.find(':');
  Result<std::string> name = Unescape(userinfo.substr(0, colon), false);
  if (!name) return std::unexpected(name.error());
  Userinfo user{std::move(*name), std::nullopt};
  if (colon != std::string_view::npos) {
    Result<std::string> password = Unescape(userinfo.substr(colon + 1), false);
    if (!password) return std::unexpected(password.error());
    user.password = std::move(*password);
  }
  url.user = std::move(user);
  return {};
}

// A scheme is a letter followed by letters, digits, "+", "-" or "." up to a ":". Returns the
// scheme (empty when there is none) and the rest after its ":".
Result<std::pair<std::string_view, std::string_view>> SplitScheme(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsAlpha(c)) continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      // A digit, "+", "-" or "." cannot begin a scheme, so "1a:b" is returned as having none.
      // ParseWithoutFragment then refuses it for the colon in its first segment.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail("missing protocol scheme");
      return std::pair{text.substr(0, i), text.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view(), text};
}

// Everything before the first "#".
Result<Url> ParseWithoutFragment(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return Fail("net/url: invalid control character in URL");
    }
  }
  Url url;
  if (text == "*") {
    url.path = "*";
    return url;
  }
  const auto split = SplitScheme(text);
  if (!split) return std::unexpected(split.error());
  auto [scheme, rest] = *split;
  url.scheme = ascii::Lower(scheme);

  if (rest.ends_with('?') && std::count(rest.begin(), rest.end(), '?') == 1) {
    url.force_query = true;
    rest.remove_suffix(1);
  } else if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    url.raw_query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }

  url.omit_authority = !url.scheme.empty() && !rest.starts_with("//");
  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.opaque = rest;
      return url;
    }
    // Such a segment would read as a scheme when the location is written back out.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Fail("first path segment in URL cannot contain colon");
    }
  }

  if (rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    const size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (Status status = ParseAuthority(authority, url); !status) {
      return std::unexpected(status.error());
    }
  }

  if (Status status = SetEncoded(rest, Part::kPath, url.path, url.raw_path); !status) {
    return std::unexpected(status.error());
  }
  return url;
}

std::string ParseError(std::string_view quoted, const std::string& reason) {
  return "parse " + Quote(MaskPassword(quoted)) + ": " + reason;
}

void SetEscapedPath(Url& url, const std::string& escaped) {
  if (!SetEncoded(escaped, Part::kPath, url.path, url.raw_path)) {
    // Not reached for paths built from EscapedPath(); keep the text as it is.
    url.path = escaped;
    url.raw_path.clear();
  }
}

bool HasAuthority(const Url& url) { return !url.host.empty() || url.user.has_value(); }

// RFC 3986 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  // Cuts out back to before its last "/", so "/a/b" becomes "/a". With no slash everything goes,
  // and an empty out stays empty, which is how a ".." above the root is dropped.
  const auto drop_last_segment = [&out] {
    const size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  // Every pass shortens in, so the loop ends. "/a/b/../c" builds "/a/b", drops back to "/a" at
  // "/../" and ends as "/a/c".
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // One character less than was matched is removed, so the closing "/" starts the next
      // segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      drop_last_segment();
    } else if (in == "/..") {
      in = "/";
      drop_last_segment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t end = in.find('/', 1);
      if (end == std::string_view::npos) end = in.size();
      out.append(in.substr(0, end));
      in.remove_prefix(end);
    }
  }
  return out;
}

}  // namespace

std::string Url::EscapedPath() const { return EscapedForm(path, raw_path, Part::kPath); }

std::string Url::Hostname() const {
  std::string_view name = host;
  // The port test keeps the colons of an IPv6 address from being taken for a port: "[::1]" has
  // ":1]" from its last colon on, which is not all digits. The port goes first, so that "[::1]:80"
  // ends in "]" when the brackets are tested.
  if (const size_t colon = name.rfind(':');
      colon != std::string_view::npos && IsValidOptionalPort(name.substr(colon))) {
    name = name.substr(0, colon);
  }
  if (name.starts_with('[') && name.ends_with(']')) name = name.substr(1, name.size() - 2);
  return std::string(name);
}

std::string Url::Port() const {
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || !IsValidOptionalPort(std::string_view(host).substr(colon))) {
    return "";
  }
  return host.substr(colon + 1);
}

std::string Url::RequestUri() const {
  std::string out = opaque.empty() ? EscapedPath() : opaque;
  if (out.empty()) out.push_back('/');
  if (force_query || !raw_query.empty()) out.append("?").append(raw_query);
  return out;
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    std::string escaped_path = EscapedPath();
    if (HasAuthority(*this) || (!scheme.empty() && !omit_authority)) {
      out += "//";
      if (user) {
        out += Escape(user->username, Part::kUserinfo);
        if (user->password) out.append(":").append(Escape(*user->password, Part::kUserinfo));
        out += "@";
      }
      for (const char c : host) out += c == '%' ? std::string("%25") : std::string(1, c);
      if (!escaped_path.empty() && !escaped_path.starts_with('/')) out += "/";
    } else if (scheme.empty()) {
      // Without scheme and authority, "//" would start an authority and a ":" in the first
      // segment a scheme: escape the character that would be misread.
      if (escaped_path.starts_with("//") && !escaped_path.starts_with("///")) {
        // Position 1 is the second slash, so "//x" becomes "/%2Fx"; "///x" is left alone because
        // parsing already reads it as a path.
        escaped_path.replace(1, 1, "%2F");
      }
      for (size_t i = 0; i < escaped_path.size() && escaped_path[i] != '/'; ++i) {
        if (escaped_path[i] == ':') {
          escaped_path.replace(i, 1, "%3A");
          i += 2;
        }
      }
    } else if (escaped_path.starts_with("//")) {
      // After a scheme, "//" always starts an authority.
      escaped_path.replace(1, 1, "%2F");
    }
    out += escaped_path;
  }
  if (force_query || !raw_query.empty()) out.append("?").append(raw_query);
  if (!fragment.empty()) out.append("#").append(EscapedForm(fragment, raw_fragment, Part::kFragment));
  return out;
}

Result<Url> ParseLocation(std::string_view location) {
  // The fragment comes off first, since "?", ":" and "/" after the "#" are its own: "a#b?c" has
  // the fragment "b?c" and no query.
  const size_t hash = location.find('#');
  const std::string_view before = location.substr(0, hash);
  Result<Url> url = ParseWithoutFragment(before);
  if (!url) return Fail(ParseError(before, url.error().message));
  if (hash != std::string_view::npos) {
    if (Status status = SetEncoded(location.substr(hash + 1), Part::kFragment, url->fragment,
                                   url->raw_fragment);
        !status) {
      return Fail(ParseError(location, status.error().message));
    }
  }
  return url;
}

Url ResolveReference(const Url& base, const Url& reference) {
  // RFC 3986 5.2.2, with "defined authority" read as a host or user information being present.
  if (!reference.scheme.empty() || HasAuthority(reference)) {
    Url target = reference;
    if (target.scheme.empty()) target.scheme = base.scheme;
    if (target.opaque.empty()) SetEscapedPath(target, RemoveDotSegments(reference.EscapedPath()));
    return target;
  }
  Url target;
  target.scheme = base.scheme;
  target.user = base.user;
  target.host = base.host;
  // Carried over so that "c" against "ftp:/a/b" is written "ftp:/a/c", without an empty authority.
  target.omit_authority = base.omit_authority;
  // Such a reference is "", "?q" or "#f". The base path is taken as it is, dots included, and the
  // base query too unless the reference has its own, be it only a bare "?".
  if (reference.path.empty()) {
    target.opaque = base.opaque;
    target.path = base.path;
    target.raw_path = base.raw_path;
    const bool reference_has_query = reference.force_query || !reference.raw_query.empty();
    const Url& query_source = reference_has_query ? reference : base;
    target.force_query = query_source.force_query;
    target.raw_query = query_source.raw_query;
  } else {
    const std::string reference_path = reference.EscapedPath();
    std::string merged;
    if (reference_path.starts_with('/')) {
      merged = reference_path;
    } else if (HasAuthority(base) && base.path.empty()) {
      merged = "/" + reference_path;
    } else {
      // An opaque base is a rootless path in RFC 3986 terms.
      const std::string base_path = base.opaque.empty() ? base.EscapedPath() : base.opaque;
      const size_t slash = base_path.rfind('/');
      // What follows the base's last "/" is replaced: "/b/c/d" with "../g" merges to "/b/c/../g",
      // which resolves to "/b/g".
      merged = base_path.substr(0, slash == std::string::npos ? 0 : slash + 1) + reference_path;
    }
    std::string resolved = RemoveDotSegments(merged);
    // A rootless result from an opaque base stays opaque, so "c" against "x:a/b" gives "x:a/c". An
    // absolute one, as from "/c", becomes a path instead, since opaque must not begin with "/".
    if (!base.opaque.empty() && !resolved.starts_with('/')) {
      target.opaque = std::move(resolved);
    } else {
      SetEscapedPath(target, resolved);
    }
    target.force_query = reference.force_query;
    target.raw_query = reference.raw_query;
  }
  target.fragment = reference.fragment;
  target.raw_fragment = reference.raw_fragment;
  return target;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw_query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!raw_query.empty()) {
    const size_t amp = raw_query.find('&');
    const std::string_view pair = raw_query.substr(0, amp);
    // Advancing before the tests lets the continue statements below move on to the next pair;
    // without that the loop would not end.
    raw_query = amp == std::string_view::npos ? std::string_view() : raw_query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const size_t eq = pair.find('=');
    // The split comes before decoding, so "%3D" and "%26" stay data: "a=1&&b=x%3Dy" gives ("a",
    // "1") and ("b", "x=y"). Without a "=", the whole pair is the key and the value is empty.
    // Repeated keys are kept in order.
    Result<std::string> key = Unescape(pair.substr(0, eq), true);
    Result<std::string> value =
        Unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!key || !value) continue;
    pairs.emplace_back(std::move(*key), std::move(*value));
  }
  return pairs;
}

}  // namespace platform
