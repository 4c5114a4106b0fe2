// Readers of certificate locations: local files, http/https URLs and files in git repositories.
#pragma once

#include <string>
#include <string_view>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/url.h"

namespace resource {

// Reads the whole content named by a location (a local path, an http/https URL or a git+ssh
// location).
platform::Result<std::string> read(const platform::Context& ctx, std::string_view location);

// The whole body of a successful GET of `url`, under the outbound request conventions.
platform::Result<std::string> readURL(const platform::Context& ctx, std::string_view url);

// One file of a git repository reached over SSH, fetched with `git archive`.
platform::Result<std::string> readGitSSH(const platform::Context& ctx, const platform::Url& location);

}  // namespace resource
