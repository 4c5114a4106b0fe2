// The replies of the code forges' token checks: GitHub's user reply and its token expiration
// header, GitLab's token reply and its expires_at date. The first input byte sets the piece size
// (low four bits) and the part (bits 4 and 5). The JSON replies get the reader checks of
// json_reply_checks.h and, for a body that is one plain object, an oracle of their fields; the
// date texts must read back exactly as they were written, and fail with a short printable error
// otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "json_reply_checks.h"
#include "platform/base/instant.h"
#include "resource/github.h"
#include "resource/gitlab.h"

namespace {

using nlohmann::json;

// The reader checks run on any body; the returns below only skip the field oracle, when the body
// is not one plain object or FindMember cannot tell which key fills the field.
void CheckGitHubUser(std::string_view body, size_t piece) {
  const auto same = [](const resource::githubUser& a, const resource::githubUser& b) { return a.Login == b.Login; };
  const auto decoded = fuzz::CheckReaders(body, piece, resource::decodeGitHubUser, same);
  const std::optional<json> object = fuzz::WholeObject(body);
  if (!object) return;
  const std::optional<fuzz::Member> login = fuzz::FindMember(*object, "login");
  if (!login) return;
  // Two kinds of nothing pass here: a null pointer means the key is absent, is_null() means the
  // reply says null. A number, boolean, array or object must make the decoder fail.
  const bool ok = !login->value || login->value->is_null() || login->value->is_string();
  fuzz::Check(decoded.has_value() == ok, "the reply decodes exactly when login is a text",
              decoded ? "" : decoded.error().message);
  if (ok && login->value && login->value->is_string()) {
    fuzz::Check(decoded->Login == login->value->get<std::string>(), "login holds the reply's text");
  }
}

// Builds the expected record from the JSON library's own parse, then compares it whole, so fields
// that are absent or null must keep their default values.
void CheckGitLabToken(std::string_view body, size_t piece) {
  const auto same = [](const resource::gitlabToken& a, const resource::gitlabToken& b) {
    return a.Name == b.Name && a.Revoked == b.Revoked && a.Active == b.Active && a.ExpiresAt == b.ExpiresAt;
  };
  const auto decoded = fuzz::CheckReaders(body, piece, resource::decodeGitLabToken, same);
  const std::optional<json> object = fuzz::WholeObject(body);
  if (!object) return;
  resource::gitlabToken expected;
  bool ok = true;
  // Returns false only when FindMember cannot tell. A wrong type clears ok but still returns true,
  // so the chain below goes on and the body is still judged, as one that must fail to decode.
  const auto take = [&](const char* key, auto& field, auto is_type) {
    const std::optional<fuzz::Member> m = fuzz::FindMember(*object, key);
    if (!m) return false;
    if (m->value && !m->value->is_null()) {
      if (is_type(*m->value)) {
        field = m->value->template get<std::decay_t<decltype(field)>>();
      } else {
        ok = false;
      }
    }
    return true;
  };
  // Read into a local first: ExpiresAt is assigned only when the reply holds a string, so an empty
  // text is assigned while null or absent leaves the default.
  std::string expires_at;
  const bool known = take("name", expected.Name, [](const json& v) { return v.is_string(); }) &&
                     take("revoked", expected.Revoked, [](const json& v) { return v.is_boolean(); }) &&
                     take("active", expected.Active, [](const json& v) { return v.is_boolean(); }) &&
                     take("expires_at", expires_at, [](const json& v) { return v.is_string(); });
  if (!known) return;
  // m is engaged here because known means FindMember already answered for this key; its value
  // pointer can still be null.
  if (const auto m = fuzz::FindMember(*object, "expires_at"); m->value && m->value->is_string()) {
    expected.ExpiresAt = expires_at;
  }
  fuzz::Check(decoded.has_value() == ok, "the reply decodes exactly when its fields have their types",
              decoded ? "" : decoded.error().message);
  if (ok) fuzz::Check(same(*decoded, expected), "the fields hold the reply's values");
}

// Expects 0 to 99: the buffer holds two digits and the terminator, so a longer number would be
// cut.
std::string TwoDigits(int v) {
  char out[3];
  std::snprintf(out, sizeof out, "%02d", v);
  return out;
}

// The instant written back in the form it was read from.
std::string CivilText(const platform::Instant& t) {
  const platform::CivilTime c = platform::ToCivil(t);
  char out[32];
  std::snprintf(out, sizeof out, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(c.year), c.month, c.day,
                c.hour, c.minute, c.second);
  return out;
}

// Both parsers get the same text, and each must either read it back exactly or refuse it with a
// bounded message.
void CheckDateTexts(std::string_view text) {
  if (const auto got = resource::parseGitHubExpiration(text)) {
    std::string zone = "UTC";
    if (text.ends_with("UTC")) {
      fuzz::Check(got->offset_seconds == 0, "UTC reads as offset 0");
    } else {
      // The sign is dropped before dividing so that both parts come out positive: -19800 gives 5
      // hours and 30 minutes, written "-0530".
      const int offset = got->offset_seconds < 0 ? -got->offset_seconds : got->offset_seconds;
      // A zero offset has no sign of its own, so "-0000" is told from "+0000" by the text: the
      // date, time and two spaces fill indexes 0 to 19, which puts the sign at 20.
      zone = std::string(got->offset_seconds < 0 || text[20] == '-' ? "-" : "+") + TwoDigits(offset / 3600) +
             TwoDigits(offset % 3600 / 60);
    }
    fuzz::Check(CivilText(*got) + " " + zone == text, "an expiration header reads back as written", text);
    fuzz::Check(got->nanos == 0, "an expiration header has whole seconds");
  } else {
    const std::string& m = got.error().message;
    fuzz::Check(m.starts_with("GitHub-Authentication-Token-Expiration \"") && m.size() <= 500 &&
                    fuzz::IsPrintableText(m),
                "a refused header gives a short printable error", m);
  }
  if (const auto got = resource::parseGitLabDate(text)) {
    fuzz::Check(platform::FormatDate(*got) == text && got->offset_seconds == 0 &&
                    CivilText(*got).ends_with(" 00:00:00"),
                "expires_at reads back as the start of that day in UTC", text);
  } else {
    const std::string& m = got.error().message;
    fuzz::Check(m.starts_with("GitLab expires_at \"") && m.size() <= 500 && fuzz::IsPrintableText(m),
                "a refused date gives a short printable error", m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is no selector, and size - 1 would wrap around.
  if (size == 0) return 0;
  // The 1 + keeps pieces from being empty, which a reader would take for the end of the body.
  const size_t piece = 1 + data[0] % 16;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  // For example, 0x25 gives pieces of 6 bytes and part 2, the dates. Parts 2 and 3 both go there,
  // and the top two bits are ignored.
  switch ((data[0] >> 4) & 3) {
    case 0:
      CheckGitHubUser(body, piece);
      break;
    case 1:
      CheckGitLabToken(body, piece);
      break;
    default:
      CheckDateTexts(body);
      break;
  }
  return 0;
}
