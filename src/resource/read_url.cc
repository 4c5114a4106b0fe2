#include "resource/read.h"

namespace resource {

platform::Result<std::string> readURL(const platform::Context&, std::string_view) {
  return platform::Fail("http and https locations are not supported yet");
}

}  // namespace resource
