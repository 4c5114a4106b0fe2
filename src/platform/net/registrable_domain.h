// The registrable domain that holds a name: what a domain registry knows it by. The name is taken
// to its A-label form by IDNA 2008 (libidn2, with the UTS 46 mapping that browsers apply first:
// letter case, full-width forms) and cut to one label below its public suffix by the public suffix
// list that Debian ships (libpsl: the newer of its built-in list and
// /usr/share/publicsuffix/public_suffix_list.dafsa).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform {

struct RegistrableDomain {
  std::string domain;     // lower-case A-labels: "example.co.uk", "xn--bcher-kva.de"
  std::string top_level;  // its last label: "uk", "de"
};

// The registrable domain of `name` ("www.example.co.uk" gives "example.co.uk"). One final dot
// is allowed. Fails, the name quoted, when it is empty, an IP address, not a host name (a
// character other than a letter, digit, hyphen or dot; an empty label; a label longer than 63
// characters; a name longer than 253; a hyphen at a label's end; a top-level label of digits;
// an IDNA error, in libidn2's words), or a public suffix itself ("co.uk", "com", "localhost"):
//   "www.ex ample.com" is not a domain name: letters, digits, hyphens and dots only
//   "co.uk" is a public suffix, not a registrable domain
Result<RegistrableDomain> RegistrableDomainOf(std::string_view name);

}  // namespace platform
