/*
 * Turns a location argument into a check result: parse, read and decode run in turn, and the first
 * failure ends the check.
 */
#include "resource/crl.h"

#include "platform/cert/crl.h"
#include "platform/cert/pem.h"
#include "resource/line_options.h"
#include "resource/read.h"

namespace resource {

CheckResult CheckCrl(const platform::Context& ctx, std::string_view argument) {
  auto arguments = ParseLineArguments("crl", argument, {});
  if (!arguments) return CheckResult::Failure(arguments.error());
  auto content = read(ctx, arguments->location);
  if (!content) return CheckResult::Failure(content.error());
  const std::optional<std::string> block = platform::FirstPemBlockLabelled(*content, "X509 CRL");
  // Without such a block the whole content goes to the decoder, so a PEM file of another kind
  // fails here.
  auto info = platform::ParseCrl(block ? *block : *content);
  if (!info) return CheckResult::Failure(info.error());
  return CheckResult{std::move(info->issuer), info->next_update, std::nullopt};
}

}  // namespace resource
