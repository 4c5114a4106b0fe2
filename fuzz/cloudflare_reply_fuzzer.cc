// The Cloudflare token verification reply decoder. Beyond the reader checks of
// json_reply_checks.h: for a body that is one plain JSON object, the decoder succeeds exactly
// when success is a boolean, result an object whose status is a string and whose expires_on is
// an RFC 3339 text (each may also be null or absent), and then holds those values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json_reply_checks.h"
#include "platform/base/rfc3339.h"
#include "resource/cloudflare.h"

namespace {

bool Same(const resource::cloudflareBearer& a, const resource::cloudflareBearer& b) {
  return a.Success == b.Success && a.Result.Status == b.Result.Status &&
         a.Result.ExpiresOn.has_value() == b.Result.ExpiresOn.has_value() &&
         (!a.Result.ExpiresOn || (a.Result.ExpiresOn->unix_seconds == b.Result.ExpiresOn->unix_seconds &&
                                  a.Result.ExpiresOn->nanos == b.Result.ExpiresOn->nanos &&
                                  a.Result.ExpiresOn->offset_seconds == b.Result.ExpiresOn->offset_seconds));
}

// What a plain reading of the object gives, or nullopt when the oracle cannot tell.
std::optional<std::optional<resource::cloudflareBearer>> Expected(const nlohmann::json& object) {
  resource::cloudflareBearer expected;
  const std::optional<fuzz::Member> success = fuzz::FindMember(object, "success");
  const std::optional<fuzz::Member> result = fuzz::FindMember(object, "Result");
  if (!success || !result) return std::nullopt;
  bool ok = true;
  if (const nlohmann::json* v = success->value; v && !v->is_null()) {
    if (v->is_boolean()) {
      expected.Success = v->get<bool>();
    } else {
      ok = false;
    }
  }
  if (const nlohmann::json* r = result->value; r && !r->is_null()) {
    if (!r->is_object()) return std::optional<resource::cloudflareBearer>();  // must fail
    const std::optional<fuzz::Member> status = fuzz::FindMember(*r, "status");
    const std::optional<fuzz::Member> expires = fuzz::FindMember(*r, "expires_on");
    if (!status || !expires) return std::nullopt;
    if (const nlohmann::json* v = status->value; v && !v->is_null()) {
      if (v->is_string()) {
        expected.Result.Status = v->get<std::string>();
      } else {
        ok = false;
      }
    }
    if (const nlohmann::json* v = expires->value; v && !v->is_null()) {
      const platform::Result<platform::Instant> instant =
          v->is_string() ? platform::ParseRfc3339(v->get<std::string>()) : platform::Fail("not a string");
      if (instant) {
        expected.Result.ExpiresOn = *instant;
      } else {
        ok = false;
      }
    }
  }
  if (!ok) return std::optional<resource::cloudflareBearer>();
  return std::optional<resource::cloudflareBearer>(expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 16;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto decoded = fuzz::CheckReaders(body, piece, resource::decodeCloudflareBearer, Same);

  const std::optional<nlohmann::json> object = fuzz::WholeObject(body);
  if (!object) return 0;
  const auto expected = Expected(*object);
  if (!expected) return 0;
  fuzz::Check(decoded.has_value() == expected->has_value(),
              "the reply decodes exactly when its fields have their types",
              decoded ? "" : decoded.error().message);
  if (decoded) fuzz::Check(Same(*decoded, **expected), "the fields hold the reply's values");
  return 0;
}
