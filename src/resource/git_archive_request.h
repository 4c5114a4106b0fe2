// What `git archive` is asked for on behalf of a git+ssh location: the remote URL, the ref and the
// member, and the refusal of values that git or ssh could take for something else. Needs no git.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/net/url.h"

namespace resource {

// What `git archive` is asked for on behalf of one git+ssh location.
struct GitArchiveRequest {
  std::string remote;  // ssh://[user@]host[:port]/path, escaped; no password, query or fragment
  std::string ref;
  std::string member;  // also the name of the tar member to take

  // The arguments after the program name: "archive", "--remote=<remote>", ref, member.
  std::vector<std::string> Arguments() const;
};

// The first value of the query key "branch", or "HEAD" when there is none or it is empty.
std::string gitRef(std::string_view raw_query);

// The remote URL: scheme "ssh", the user name (never the password), host and port, and the
// escaped path.
std::string gitRemote(const platform::Url& location);

// Checks the scheme and refuses values that `git` or `ssh` could take for options, and values
// holding a NUL byte, which no argument can pass whole: "refusing ref "a\x00b": it holds a NUL
// byte".
platform::Result<GitArchiveRequest> gitArchiveRequest(const platform::Url& location);

}  // namespace resource
