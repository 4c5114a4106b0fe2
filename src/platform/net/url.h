// Locations and URLs: parsing by the generic syntax of RFC 3986 (plus the forms of a location
// without a scheme), writing back out, reference resolution and query decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace platform {

struct Userinfo {
  std::string username;                 // decoded
  std::optional<std::string> password;  // decoded; absent when there is no ":"
};

struct Url {
  std::string scheme;  // lower-cased, may be empty
  std::string opaque;  // data after "scheme:" that does not begin with "/"
  std::optional<Userinfo> user;
  std::string host;  // host name or address, with ":port" when given
  // Set by parsing when a scheme is not followed by "//" ("ftp:/x", "mailto:a"): the location
  // has no authority, not even an empty one ("ftp:///x"), and none is written back.
  bool omit_authority = false;
  std::string path;  // percent-decoded
  std::string raw_path;  // the path's own encoding when it differs from the default one
  bool force_query = false;  // a "?" with nothing after it
  std::string raw_query;     // still encoded, without the "?"
  std::string fragment;      // percent-decoded, without the "#"
  std::string raw_fragment;  // the fragment's own encoding when it differs from the default one

  // The URL written back out as text (the scheme in lower case; equivalent to what was parsed).
  std::string String() const;
  // The path in escaped form.
  std::string EscapedPath() const;
  // The host without port and without IPv6 brackets.
  std::string Hostname() const;
  // The port text, or empty.
  std::string Port() const;
  // The request target: escaped path ("/" when empty) and, when present, "?" and the query.
  std::string RequestUri() const;
};

// Parses a location. A failure reads "parse "<location>": <reason>", the location written by
// Quote with its password masked, so that no error text shows a password.
Result<Url> ParseLocation(std::string_view location);

// Resolves a reference against a base URL (RFC 3986, section 5).
Url ResolveReference(const Url& base, const Url& reference);

// Decodes a raw query: pairs at "&", key and value split at the first "=", both percent-decoded
// with "+" as space; pairs with ";" or a malformed escape, and empty pairs, are skipped.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw_query);

}  // namespace platform
