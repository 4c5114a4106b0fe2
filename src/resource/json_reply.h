// Decoding of the JSON replies of the token services into plain records.
//
// Only the first JSON value of a body is read; it is taken as soon as it is complete, so what
// follows it is neither read nor waited for. A key fills the field declared with exactly that key
// or, failing that, one whose key matches it without regard to letter case; other keys are
// skipped. null and missing keys leave fields untouched (the caller starts from zero values).
// Bytes that are not valid UTF-8 read as U+FFFD. Error texts are short and never quote the body.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/instant.h"

namespace resource::json_reply {

// The next piece of a body; an empty piece means the body has ended. A reading error (a passed
// deadline, a broken connection) ends the decoding with that error.
using ChunkReader = std::function<platform::Result<std::string>()>;

struct Field;
// The fields of a JSON object.
using Object = std::vector<Field>;

// Where a field's value goes. An int32 takes a whole-number literal (no fraction, no exponent)
// within the signed 32-bit range; an instant takes an RFC 3339 date-time text; an optional text
// tells a text (the empty one too) from null or absence; an Object takes a JSON object whose keys
// fill the nested fields.
using Target = std::variant<bool*, std::string*, int32_t*, std::optional<platform::Instant>*,
                            std::optional<std::string>*, Object>;

struct Field {
  std::string_view key;
  Target target;
};

// Decodes the first JSON value read from `next` into `fields`. The value must be an object or
// null. An empty body fails with "EOF", a body that breaks off with "unexpected EOF".
platform::Status DecodeFirstValue(const ChunkReader& next, const Object& fields);

// The same over a body held whole in memory.
platform::Status DecodeFirstValue(std::string_view body, const Object& fields);

}  // namespace resource::json_reply
