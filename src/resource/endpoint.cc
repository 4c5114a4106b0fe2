#include "resource/endpoint.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/cert/x509.h"
#include "platform/net/dial.h"
#include "platform/net/opening/opening.h"
#include "platform/net/tls_handshake.h"
#include "platform/net/trust_store.h"
#include "resource/endpoint_location.h"
#include "settings.h"

namespace resource {
namespace {

struct Named {
  std::string name;
  platform::Instant not_after;
};

// A certificate of the chain by its subject common name, else its first DNS name.
platform::Result<Named> NameOf(const platform::ChainCertificate& cert) {
  platform::Result<platform::CertificateInfo> info = platform::ParseCertificate(cert.der);
  if (!info) return std::unexpected(info.error());
  std::string name = info->common_name.empty() ? platform::FirstDnsName(cert.der) : info->common_name;
  return Named{std::move(name), info->not_after};
}

// The server's certificate, or the certificate it sent along that expires first, before it.
CheckResult Report(const std::vector<platform::ChainCertificate>& chain) {
  platform::Result<Named> leaf = NameOf(chain.front());
  if (!leaf) return CheckResult::Failure(leaf.error());
  Named reported = *leaf;
  // The trust anchor, last of a longer chain, is the trust store's affair, not the server's.
  for (size_t i = 1; i + 1 < chain.size(); ++i) {
    if (!chain[i].sent) continue;
    platform::Result<Named> issuer = NameOf(chain[i]);
    if (!issuer) return CheckResult::Failure(issuer.error());
    if (issuer->not_after < reported.not_after) reported = {leaf->name + " via " + issuer->name, issuer->not_after};
  }
  return {std::move(reported.name), reported.not_after, std::nullopt};
}

}  // namespace

CheckResult CheckEndpoint(const platform::Context& ctx, std::string_view location) {
  return CheckEndpointWithin(ctx, location, settings::kEndpointDeadline);
}

CheckResult CheckEndpointWithin(const platform::Context& ctx, std::string_view location,
                                const platform::TimeLimit& deadline) {
  platform::Result<EndpointLocation> where = ParseEndpointLocation(location);
  if (!where) return CheckResult::Failure(where.error());
  const platform::Context line = ctx.WithTimeout(deadline.duration);
  // Every step fails with a deadline error when the line's time is up.
  const auto failure = [&](platform::Error error) {
    if (error.kind == platform::ErrorKind::kDeadline) {
      return CheckResult::Failure({"endpoint: " + platform::NoAnswerWithin(deadline), platform::ErrorKind::kDeadline});
    }
    // The handshake accepts an expired server certificate, so an expiry that fails it is the
    // trust anchor's: the trust store's to renew, not the endpoint's date.
    if (error.kind == platform::ErrorKind::kExpired) error = {std::move(error.message), platform::ErrorKind::kUntrusted};
    return CheckResult::Failure(std::move(error));
  };

  platform::Result<platform::UniqueFd> socket = platform::Dial(line, where->host, where->port);
  if (!socket) return failure(socket.error());
  if (platform::Status opened = platform::SpeakOpening(where->scheme->opening, socket->get(), line, where->server_name);
      !opened) {
    return failure(opened.error());
  }
  X509_STORE* store = platform::SharedTrustStore(platform::TrustStoreSources::FromProcess());
  if (store == nullptr) return CheckResult::Failure({"endpoint: cannot create the certificate store"});
  platform::Result<std::vector<platform::ChainCertificate>> chain =
      platform::TlsHandshake(socket->get(), line, {where->server_name, store, /*accept_expired=*/true});
  if (!chain) return failure(chain.error());
  return Report(*chain);
}

}  // namespace resource
