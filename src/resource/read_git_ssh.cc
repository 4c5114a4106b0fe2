#include "resource/read_git_ssh.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/system/process.h"
#include "platform/system/tar.h"
#include "resource/git_archive_request.h"
#include "settings.h"

namespace resource {
namespace {

// The git deadline. The tests shorten it with LAPSEWATCH_TEST_GIT_DEADLINE_MS (milliseconds, never
// longer than the setting), so that a stalled server costs them little time.
platform::TimeLimit GitDeadline() {
  const std::chrono::milliseconds setting = settings::kGitDeadline;
  std::chrono::milliseconds deadline = setting;
  if (const char* test = std::getenv("LAPSEWATCH_TEST_GIT_DEADLINE_MS")) {
    const std::string_view text(test);
    long long millis = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), millis);
    if (ec == std::errc() && end == text.data() + text.size() && millis > 0 && millis < setting.count()) {
      deadline = std::chrono::milliseconds(millis);
    }
  }
  const long long millis = deadline.count();
  return {deadline, millis % 1000 == 0 ? std::to_string(millis / 1000) + " s" : std::to_string(millis) + " ms"};
}

}  // namespace

platform::Result<std::string> readGitSSH(const platform::Context&, const platform::Url& location) {
  auto request = gitArchiveRequest(location);
  if (!request) return std::unexpected(request.error());
  // Standard error of git is kept by the runner and never shown.
  // Read once: the environment does not change during a run.
  static const platform::TimeLimit deadline = GitDeadline();
  auto output = platform::RunProcess("git", request->Arguments(), settings::kContentLimit, deadline);
  if (!output) return std::unexpected(output.error());
  return platform::ExtractMember(output->standard_output, request->member, settings::kContentLimit);
}

}  // namespace resource
