#include "resource/read_git_ssh.h"

#include "platform/process.h"
#include "platform/tar.h"
#include "platform/text.h"
#include "resource/read.h"

namespace resource {
namespace {

// A value that begins with "-" would reach `git` or `ssh` as an option.
platform::Status refuseOption(std::string_view what, std::string_view value) {
  if (value.empty() || value.front() != '-') return {};
  return platform::Fail("refusing " + std::string(what) + " " + platform::Quote(value) +
                        ": it begins with \"-\"");
}

}  // namespace

std::vector<std::string> GitArchiveRequest::Arguments() const {
  return {"archive", "--remote=" + remote, ref, member};
}

std::string gitRef(std::string_view raw_query) {
  for (const auto& [key, value] : platform::ParseQuery(raw_query)) {
    if (key == "branch") return value.empty() ? "HEAD" : value;
  }
  return "HEAD";
}

std::string gitRemote(const platform::Url& location) {
  platform::Url remote;
  remote.scheme = "ssh";
  // ssh never uses a password from the URL, and every local user can read a command line.
  if (location.user) remote.user = platform::Userinfo{location.user->username, std::nullopt};
  remote.host = location.host;
  remote.path = location.path;
  remote.raw_path = location.raw_path;
  return remote.String();
}

platform::Result<GitArchiveRequest> gitArchiveRequest(const platform::Url& location) {
  if (location.scheme != "git+ssh") {
    return platform::Fail("unsupported scheme " + platform::Quote(location.scheme) + " (expect git+ssh)");
  }
  GitArchiveRequest request{.remote = "", .ref = gitRef(location.raw_query), .member = location.fragment};
  if (auto refused = refuseOption("ref", request.ref); !refused) return std::unexpected(refused.error());
  if (auto refused = refuseOption("member path", request.member); !refused) return std::unexpected(refused.error());
  // ssh reads "[user@]host" as one argument: a leading "-" in either would make it an option
  // (such as -oProxyCommand=...).
  if (location.user) {
    if (auto refused = refuseOption("user name", location.user->username); !refused) {
      return std::unexpected(refused.error());
    }
  }
  if (auto refused = refuseOption("host", location.host); !refused) return std::unexpected(refused.error());
  request.remote = gitRemote(location);
  return request;
}

platform::Result<std::string> readGitSSH(const platform::Context&, const platform::Url& location) {
  auto request = gitArchiveRequest(location);
  if (!request) return std::unexpected(request.error());
  // Standard error of git is kept by the runner and never shown.
  auto output = platform::RunProcess("git", request->Arguments());
  if (!output) return std::unexpected(output.error());
  return platform::ExtractMember(output->standard_output, request->member);
}

}  // namespace resource
