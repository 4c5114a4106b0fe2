// Reading the attributes of an X.509 distinguished name (RFC 5280 4.1.2.4) as display text.
#pragma once

#include <optional>
#include <string>

#include <openssl/x509.h>

namespace platform {

// The value of the last attribute of type `nid` (NID_commonName, ...) in the name, in the order of
// its encoding; null when the name has none.
const ASN1_STRING* LastNameAttribute(const X509_NAME* name, int nid);

// An attribute value as UTF-8, whatever string type encodes it; nullopt when it does not convert
// (a BMPString of odd length, say). The text is the issuer's: it reaches output only escaped.
std::optional<std::string> Utf8Text(const ASN1_STRING* value);

// The whole name on one line, in OpenSSL's one-line form: "C = DE, O = Example, OU = Ops".
// Characters outside ASCII stay as UTF-8; control characters are written as escapes.
std::string OneLineName(const X509_NAME* name);

}  // namespace platform
