// The argument of a line kind that takes options: a location, then words "name=value". A secret
// never stands on the line (the line is logged): a password is named by the file or the
// environment variable that holds it.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace resource {

struct LineArguments {
  std::string location;                       // the first word
  std::map<std::string, std::string> options;  // by name; each given once, with a value
};

// Splits `argument` at white space: the first word is the location, each later word an option
// "name=value" whose name `known` lists. Errors begin with "<kind>: " and list the known options:
//   keystore: unknown option "pass" (options: alias=, password-file=, password-env=)
//   keystore: option "alias" given twice (options: ...)
//   keystore: option "alias" needs a value (options: ...)
// An unknown word is named up to its "=" only, so that a value (a password written on the line
// by mistake) never reaches the log.
platform::Result<LineArguments> ParseLineArguments(std::string_view kind, std::string_view argument,
                                                   std::span<const std::string_view> known);

// The password options: "password-file" (the file's first line, without its line end) and
// "password-env" (the variable's value). Absent when neither is given. A missing file or variable
// fails, naming it and never its content: "keystore: password-file: open /etc/k.pw: no such file
// or directory", "keystore: password-env: KAFKA_PASSWORD is not set"; both options together fail.
inline constexpr std::string_view kPasswordFile = "password-file";
inline constexpr std::string_view kPasswordEnv = "password-env";
platform::Result<std::optional<std::string>> PasswordOf(std::string_view kind, const LineArguments& arguments);

}  // namespace resource
