// Location parsing: a parsed location written back out parses again to the same parts (an
// authority, even an empty one, only where there was one), writing is stable, masking the written
// form hides the password and changes nothing else, and a failure has the documented form with the
// password masked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/base/redaction.h"
#include "platform/base/text.h"
#include "platform/net/url.h"

namespace {

bool SameParts(const platform::Url& a, const platform::Url& b) {
  const bool same_user =
      a.user.has_value() == b.user.has_value() &&
      (!a.user || (a.user->username == b.user->username && a.user->password == b.user->password));
  return same_user && a.scheme == b.scheme && a.omit_authority == b.omit_authority &&
         a.opaque == b.opaque && a.host == b.host && a.path == b.path && a.force_query == b.force_query && a.raw_query == b.raw_query &&
         a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view location(reinterpret_cast<const char*>(data), size);
  const platform::Result<platform::Url> url = platform::ParseLocation(location);
  if (!url) {
    // "parse <quoted, masked location>: <reason>"; the quoted part is the text before the first
    // "#" or, for a fault in the fragment, the whole location.
    const std::string& message = url.error().message;
    const std::string_view before = location.substr(0, location.find('#'));
    const std::string head_before = "parse " + platform::Quote(platform::MaskPassword(before)) + ": ";
    const std::string head_whole = "parse " + platform::Quote(platform::MaskPassword(location)) + ": ";
    fuzz::Check((message.starts_with(head_before) && message.size() > head_before.size()) ||
                    (message.starts_with(head_whole) && message.size() > head_whole.size()),
                "parse error has the form: parse <masked location>: <reason>", message);
    return 0;
  }
  fuzz::Check(url->scheme.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos,
              "scheme is lower-cased", url->scheme);

  const std::string written = url->String();
  const platform::Result<platform::Url> again = platform::ParseLocation(written);
  if (!again) fuzz::Fail("a written-out location parses again", written + " -> " + again.error().message);
  if (!SameParts(*url, *again)) fuzz::Fail("parsing the written-out location gives the same parts", written);
  fuzz::Check(again->String() == written, "writing out is stable", written + " vs " + again->String());

  if (url->user && url->user->password) {
    const std::string redacted = platform::MaskPassword(written);
    const platform::Result<platform::Url> shown = platform::ParseLocation(redacted);
    if (!shown) fuzz::Fail("a redacted location parses", redacted);
    fuzz::Check(shown->user && shown->user->password == "***", "redaction writes the password as ***",
                redacted);
    platform::Url expected = *url;
    expected.user->password = "***";
    fuzz::Check(SameParts(expected, *shown), "redaction changes nothing but the password", redacted);
  }
  return 0;
}
