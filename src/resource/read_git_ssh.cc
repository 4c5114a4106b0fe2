#include "resource/read.h"

namespace resource {

platform::Result<std::string> readGitSSH(const platform::Context&, const platform::Url&) {
  return platform::Fail("git+ssh locations are not supported yet");
}

}  // namespace resource
