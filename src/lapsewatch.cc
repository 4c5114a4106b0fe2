#include "lapsewatch.h"

#include <array>

#include "platform/base/redaction.h"
#include "platform/base/text.h"
#include "resource/certificate.h"
#include "resource/cloudflare.h"
#include "resource/crl.h"
#include "resource/domain.h"
#include "resource/endpoint.h"
#include "resource/gandi.h"
#include "resource/github.h"
#include "resource/gitlab.h"
#include "resource/keystore.h"
#include "resource/openpgp.h"
#include "resource/sshcert.h"
#include "resource/tls.h"
#include "settings.h"

namespace {

using Check = resource::CheckResult (*)(const platform::Context&, std::string_view);

struct Keyword {
  std::string_view text;
  Check check;
  bool bearer;  // its argument is a secret
};

// Compared in this order; the first keyword the line begins with decides.
constexpr std::array<Keyword, 12> kKeywords{{
    {"cloudflare:bearer", resource::CheckCloudflareBearer, true},
    {settings::kGandiKeyword, resource::CheckGandiBearer, true},
    {"certificate", resource::CheckCertificate, false},
    {"tls", resource::CheckTLS, false},
    {"endpoint", resource::CheckEndpoint, false},
    {"openpgp", resource::CheckOpenPgp, false},
    {"crl", resource::CheckCrl, false},
    {"keystore", resource::CheckKeystore, false},
    {"sshcert", resource::CheckSshCertificate, false},
    {"domain", resource::CheckDomain, false},
    {"github:bearer", resource::CheckGitHubBearer, true},
    {"gitlab:bearer", resource::CheckGitLabBearer, true},
}};

}  // namespace

resource::CheckResult lapsewatch(const platform::Context& ctx, std::string_view line) {
  for (const Keyword& k : kKeywords) {
    if (line.starts_with(k.text)) {
      return k.check(ctx, platform::TrimSpace(line.substr(k.text.size())));
    }
  }
  return resource::CheckResult::Failure({"unknown resource type", platform::ErrorKind::kBadInput});
}

std::string QuotedLogLine(std::string_view line) {
  for (const Keyword& k : kKeywords) {
    if (k.bearer && line.starts_with(k.text)) {
      return platform::Quote(std::string(k.text) + platform::RedactToken(line.substr(k.text.size())));
    }
  }
  return platform::Quote(platform::MaskPasswordOptions(platform::MaskPassword(line)));
}

LineOutcome CheckLine(const platform::Context& ctx, int number, std::string_view line) {
  resource::CheckResult result = lapsewatch(ctx, line);
  if (result.error) return std::unexpected(LineFailure{number, QuotedLogLine(line), std::move(*result.error)});
  return ExpiringResource{number, std::move(result.name), result.expires};
}
