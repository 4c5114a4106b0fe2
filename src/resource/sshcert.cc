/*
 * Turns one sshcert line into a result: the line is split into its arguments, the location read,
 * the content decoded, and valid-before mapped to an expiry. Each step's failure ends the check at
 * once with that step's error.
 */
#include "resource/sshcert.h"

#include <cstdint>
#include <string>

#include "platform/cert/ssh_certificate.h"
#include "resource/line_options.h"
#include "resource/read.h"

namespace resource {
namespace {

// 9999-12-31T23:59:59Z: the report's dates have four digits.
constexpr uint64_t kLastUnixSecond = 253402300799;

}  // namespace

CheckResult CheckSshCertificate(const platform::Context& ctx, std::string_view argument) {
  auto arguments = ParseLineArguments("sshcert", argument, {});
  if (!arguments) return CheckResult::Failure(arguments.error());
  auto content = read(ctx, arguments->location);
  if (!content) return CheckResult::Failure(content.error());
  auto certificate = platform::ParseSshCertificateFile(*content);
  if (!certificate) return CheckResult::Failure(certificate.error());

  platform::Instant expires;  // the zero instant: valid for ever
  // Forever is singled out before the range test, because OpenSSH encodes it as the largest 64-bit
  // value, which would otherwise fail as past 9999.
  if (certificate->valid_before != platform::kSshForever) {
    if (certificate->valid_before > kLastUnixSecond) {
      return CheckResult::Failure(
          {"sshcert: valid-before " + std::to_string(certificate->valid_before) + " lies past the year 9999"});
    }
    // The bound above keeps the value well inside int64_t, so the cast cannot turn it negative.
    expires.unix_seconds = static_cast<int64_t>(certificate->valid_before);
  }
  const char* kind = certificate->type == platform::kSshHostCertificate ? " (host certificate)" : " (user certificate)";
  return CheckResult{certificate->key_id + kind, expires, std::nullopt};
}

}  // namespace resource
