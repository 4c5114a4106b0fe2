// The `openpgp` check: until when can an OpenPGP key in a key ring make a valid signature?
#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "resource/check_result.h"

namespace resource {

// `argument` is "<location> [key=<fingerprint or key ID>]"; the location is read as a
// certificate location is (a local path, an http/https URL or a git+ssh location) and holds a
// key ring, binary or armoured. Reports the primary user ID and key ID of one key, and the
// instant after which that key can no longer make a valid signature (the zero instant when
// nothing bounds it): the key that `key=` names (by the full fingerprint or the 16-digit key ID
// of its primary key or of a subkey, any case), or else the key whose date comes first among
// those not revoked. Errors begin with "openpgp: ", such as
//   openpgp: key 0x0123456789ABCDEF was revoked on 2026-03-01
// except those of reading the location, which are passed on unchanged.
CheckResult CheckOpenPgp(const platform::Context& ctx, std::string_view argument);

}  // namespace resource
