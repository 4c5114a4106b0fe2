#include "resource/certificate.h"

#include "platform/cert/pem.h"
#include "platform/cert/x509.h"
#include "resource/read.h"

namespace resource {

CheckResult CheckCertificate(const platform::Context& ctx, std::string_view location) {
  auto content = read(ctx, location);
  if (!content) return CheckResult::Failure(content.error());
  // The first complete PEM block, whatever its label; otherwise the content itself as DER.
  const std::optional<std::string> block = platform::FirstPemBlock(*content);
  auto info = platform::ParseCertificate(block ? *block : *content);
  if (!info) return CheckResult::Failure(info.error());
  return CheckResult{info->common_name, info->not_after, std::nullopt};
}

}  // namespace resource
