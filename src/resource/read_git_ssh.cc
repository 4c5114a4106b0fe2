#include "resource/read_git_ssh.h"

#include "platform/process.h"
#include "platform/system/tar.h"
#include "resource/git_archive_request.h"
#include "settings.h"

namespace resource {
platform::Result<std::string> readGitSSH(const platform::Context&, const platform::Url& location) {
  auto request = gitArchiveRequest(location);
  if (!request) return std::unexpected(request.error());
  // Standard error of git is kept by the runner and never shown.
  auto output = platform::RunProcess("git", request->Arguments(), settings::kContentLimit);
  if (!output) return std::unexpected(output.error());
  return platform::ExtractMember(output->standard_output, request->member, settings::kContentLimit);
}

}  // namespace resource
