#include "resource/read.h"

#include "platform/base/redaction.h"
#include "platform/base/text.h"
#include "platform/net/url.h"
#include "platform/system/file.h"
#include "resource/read_git_ssh.h"
#include "resource/read_url.h"
#include "settings.h"

namespace resource {

platform::Result<std::string> read(const platform::Context& ctx, std::string_view location) {
  auto url = platform::ParseLocation(location);
  if (!url) return std::unexpected(url.error());
  if (url->scheme.empty()) {
    return platform::ReadFile(url->path, settings::kContentLimit);
  }
  if (url->scheme == "http" || url->scheme == "https") return readURL(ctx, url->String());
  if (url->scheme == "git+ssh") return readGitSSH(ctx, *url);
  return platform::Fail("unsupported scheme " + platform::Quote(url->scheme) + ": " +
                        platform::MaskPassword(location));
}

}  // namespace resource
