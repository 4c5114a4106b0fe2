// The Gandi token information reply decoder. Beyond the reader checks of json_reply_checks.h:
// for a body that is one plain JSON object, the decoder succeeds exactly when pat_name is a
// string (or null or absent) and expires_in a whole number within 32 bits (or null or absent),
// and then holds those values.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "json_reply_checks.h"
#include "resource/gandi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 16;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto same = [](const resource::gandiBearer& a, const resource::gandiBearer& b) {
    return a.Name == b.Name && a.ExpiresIn == b.ExpiresIn;
  };
  const auto decoded = fuzz::CheckReaders(body, piece, resource::decodeGandiBearer, same);

  const std::optional<nlohmann::json> object = fuzz::WholeObject(body);
  if (!object) return 0;
  const std::optional<fuzz::Member> name = fuzz::FindMember(*object, "pat_name");
  const std::optional<fuzz::Member> expires = fuzz::FindMember(*object, "expires_in");
  if (!name || !expires) return 0;
  resource::gandiBearer expected;
  bool ok = true;
  if (const nlohmann::json* v = name->value; v && !v->is_null()) {
    if (v->is_string()) {
      expected.Name = v->get<std::string>();
    } else {
      ok = false;
    }
  }
  if (const nlohmann::json* v = expires->value; v && !v->is_null()) {
    if (v->is_number_integer() && v->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
        v->get<int64_t>() <= std::numeric_limits<int32_t>::max() &&
        !(v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT32_MAX))) {
      expected.ExpiresIn = static_cast<int32_t>(v->get<int64_t>());
    } else {
      ok = false;
    }
  }
  fuzz::Check(decoded.has_value() == ok, "the reply decodes exactly when its fields have their types",
              decoded ? "" : decoded.error().message);
  if (ok) fuzz::Check(same(*decoded, expected), "the fields hold the reply's values");
  return 0;
}
