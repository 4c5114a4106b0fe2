// Reading a certificate location of one file in a git repository reached over SSH.
#pragma once

#include <string>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/net/url.h"

namespace resource {

// One file of a git repository reached over SSH, fetched with `git archive` and taken from its
// tar output; the output and the file may each hold at most the content limit, and git may take
// at most the git deadline (settings::kGitDeadline), after which it is ended with all it started.
platform::Result<std::string> readGitSSH(const platform::Context& ctx, const platform::Url& location);

}  // namespace resource
