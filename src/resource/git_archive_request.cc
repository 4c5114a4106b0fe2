#include "resource/git_archive_request.h"

#include <utility>

#include "platform/base/text.h"

namespace resource {
namespace {

// A value that begins with "-" would reach `git` or `ssh` as an option, and one that holds a NUL
// byte would reach them cut short at it: another ref, path or host than the location names.
platform::Status refuseValue(std::string_view what, std::string_view value) {
  std::string_view why;
  if (value.find('\0') != std::string_view::npos) {
    why = ": it holds a NUL byte";
  } else if (value.starts_with('-')) {
    why = ": it begins with \"-\"";
  } else {
    return {};
  }
  return platform::Fail("refusing " + std::string(what) + " " + platform::Quote(value) + std::string(why));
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
  // ssh reads "[user@]host" as one argument: a leading "-" in either would make it an option
  // (such as -oProxyCommand=...). The repository path, which begins with "/", can only hold a NUL.
  const std::pair<std::string_view, std::string_view> values[] = {
      {"ref", request.ref},
      {"member path", request.member},
      {"user name", location.user ? std::string_view(location.user->username) : std::string_view()},
      {"host", location.host},
      {"repository path", location.path},
  };
  for (const auto& [what, value] : values) {
    if (auto refused = refuseValue(what, value); !refused) return std::unexpected(refused.error());
  }
  request.remote = gitRemote(location);
  return request;
}

}  // namespace resource
