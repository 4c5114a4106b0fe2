#include "contrib/expired_certificate.h"

#include "platform/base/rfc3339.h"

namespace contrib {
namespace {

constexpr std::string_view kRequest = "Get ";
constexpr std::string_view kVerifier =
    ": tls: failed to verify certificate: x509: certificate has expired or is not yet valid: "
    "current time ";
constexpr std::string_view kAfter = " is after ";

// The length of the quoted text (as lapsewatch's Quote writes it) that starts `text`, closing
// quote included; 0 when `text` does not start with a complete one.
size_t QuotedLength(std::string_view text) {
  if (!text.starts_with('"')) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;  // an escaped character never closes the text
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return 0;
}

}  // namespace

std::optional<platform::Instant> ExpiredCertificateNotAfter(std::string_view reason) {
  // Read from the start: the request's URL is the only part that others choose, and it ends
  // at its closing quote, so a phrase inside it, or a server's text anywhere, is never taken.
  if (!reason.starts_with(kRequest)) return std::nullopt;
  reason.remove_prefix(kRequest.size());
  const size_t url = QuotedLength(reason);
  if (url == 0) return std::nullopt;
  reason.remove_prefix(url);
  if (!reason.starts_with(kVerifier)) return std::nullopt;
  reason.remove_prefix(kVerifier.size());
  const size_t after = reason.find(kAfter);
  if (after == std::string_view::npos) return std::nullopt;
  const auto now = platform::ParseRfc3339(reason.substr(0, after));
  const auto not_after = platform::ParseRfc3339(reason.substr(after + kAfter.size()));
  if (!now || !not_after || !(*not_after < *now)) return std::nullopt;
  return *not_after;
}

}  // namespace contrib
