// What this program writes in place of a secret wherever a text that may hold one is shown: in
// log lines, error texts and display names.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Every character but the last four written as "*"; four or fewer give asterisks only.
// Characters are UTF-8 code points; an invalid byte counts as one.
std::string RedactToken(std::string_view token);

// Writes the password of the first URL's user information in a text as "***": the authority
// runs from after the first "//" to the next "/", "?" or "#", the user information is what comes
// before its last "@", and the password what follows the first ":" in it. All else is unchanged.
std::string MaskPassword(std::string_view text);

// Writes as "***" the value of every word of a line (words split by spaces and tabs) that reads
// "password=", "passphrase=" or "pass=" in any case: a password written on the line itself, which
// no line kind takes, is still never shown by the error that refuses it.
std::string MaskPasswordOptions(std::string_view line);

}  // namespace platform
