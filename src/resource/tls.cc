/*
 * Makes a GET and takes the expiry from the connection's verified certificate chain instead of
 * from the content. A request error, a plain connection, a missing chain or an undecodable
 * certificate each becomes a failure result.
 */
#include "resource/tls.h"

#include "platform/cert/x509.h"
#include "resource/outbound.h"

namespace resource {

CheckResult CheckTLS(const platform::Context& ctx, std::string_view url) {
  auto response = SendGet(ctx, url);
  if (!response) return CheckResult::Failure(response.error());
  // Only the headers and the connection count; the body is never read.
  response->Close();
  if (!response->tls()) return CheckResult::Failure({"TLS was not used; unencrypted connection"});
  const auto chains = response->VerifiedChains();
  // Both the list and its first chain are tested before front() is used, because front() on an
  // empty container is undefined.
  if (chains.empty()) return CheckResult::Failure({"Insecure TLS; no verified certificate chains"});
  if (chains.front().empty()) return CheckResult::Failure({"Insecure TLS; empty verified certificate chain"});
  auto info = platform::ParseCertificate(chains.front().front());
  if (!info) return CheckResult::Failure(info.error());
  return {info->common_name, info->not_after, std::nullopt};
}

}  // namespace resource
