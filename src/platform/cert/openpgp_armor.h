// OpenPGP ASCII armour (RFC 4880 and RFC 9580, section 6): the binary data inside
// "-----BEGIN PGP PUBLIC KEY BLOCK-----" and its END line.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform::openpgp {

// Whether a line of `content` begins an armoured block ("-----BEGIN PGP ").
bool HasArmor(std::string_view content);

// The binary data of every armoured block in `content`, whatever its label, one after another.
// Text before, between and after the blocks is ignored, and so is the text of a cleartext
// signed message and a byte-order mark at the start. Each block may have header lines ("Version: ...") up to an empty line; its
// base64 text may end with a checksum line ("=" and four characters), which must then match the
// data. Errors:
//   openpgp: armour: no END line after a BEGIN line
//   openpgp: armour: bad base64
//   openpgp: armour: checksum does not match
Result<std::string> Dearmor(std::string_view content);

}  // namespace platform::openpgp
