/*
 * Stands in for HTTPS services by running local test servers under the real host names, with
 * certificates from a test authority and a proxy that routes each name to its local port. Two
 * servers exist from construction; Set adds others by host. Handlers can be changed at any time,
 * as each request looks up the current one under mu_. ClientOptions and Env point a client, in
 * process or as a child, at the proxy and the authority.
 */
#include "testing/token_services.h"

#include "settings.h"
#include "testing/http_test_env.h"

namespace testing_support {
namespace {

// The host name of a service base URL ("https://host").
std::string HostOf(std::string_view base) { return std::string(base.substr(base.find("//") + 2)); }

TestCert CertificateFor(const TestCa& ca, const std::string& host) {
  LeafOptions leaf;
  leaf.common_name = host;
  // Replaces the default localhost name and address, so the certificate is valid for this host
  // only.
  leaf.dns_names = {host};
  leaf.ip_addresses = {};
  return ca.Issue(leaf);
}

}  // namespace

Reply JsonReply(std::string body, int status) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

TokenServices::TokenServices() : ca_file_(dir_.Write("ca.pem", ca_.cert_pem())) {
  const std::string cloudflare_host = HostOf(settings::kCloudflareApiBase);
  const std::string gandi_host = HostOf(settings::kGandiIdBase);
  cloudflare_ = std::make_unique<HttpTestServer>(HttpTestServer::Options{CertificateFor(ca_, cloudflare_host)},
                                             [this](const ReceivedRequest& r) { return Answer(true, r); });
  gandi_ = std::make_unique<HttpTestServer>(HttpTestServer::Options{CertificateFor(ca_, gandi_host)},
                                        [this](const ReceivedRequest& r) { return Answer(false, r); });
  // Routed after the servers are made, since their ports are not known earlier.
  proxy_.Route(cloudflare_host, cloudflare_->port());
  proxy_.Route(gandi_host, gandi_->port());
}

TokenServices::~TokenServices() {
  // The servers go first: their threads call back into this object.
  cloudflare_.reset();
  gandi_.reset();
  // The map is emptied under the lock but its servers are destroyed outside it, because their
  // request threads take mu_ to find a handler and could otherwise never finish.
  std::map<std::string, Host> hosts;
  {
    std::lock_guard lock(mu_);
    hosts.swap(hosts_);
  }
  for (auto& [name, host] : hosts) host.server.reset();
}

void TokenServices::Set(const std::string& host, HttpTestServer::Handler handler) {
  std::lock_guard lock(mu_);
  Host& h = hosts_[host];
  h.handler = std::move(handler);
  // A host that already has a server keeps it, along with its port and route; only the handler
  // changes.
  if (h.server) return;
  h.server = std::make_unique<HttpTestServer>(HttpTestServer::Options{CertificateFor(ca_, host)},
                                          [this, host](const ReceivedRequest& r) {
                                            // Copied under the lock and called after its release,
                                            // so a slow handler does not block others and one that
                                            // calls Set does not deadlock. The lookup by name
                                            // picks up a handler replaced since the server was
                                            // made.
                                            HttpTestServer::Handler answer;
                                            {
                                              std::lock_guard lock(mu_);
                                              const auto found = hosts_.find(host);
                                              if (found != hosts_.end()) answer = found->second.handler;
                                            }
                                            return answer ? answer(r) : JsonReply("{}", 500);
                                          });
  proxy_.Route(host, h.server->port());
}

std::vector<ReceivedRequest> TokenServices::requests(const std::string& host) const {
  std::lock_guard lock(mu_);
  const auto found = hosts_.find(host);
  // An unknown host gives an empty list, the same as one that has received nothing.
  if (found == hosts_.end() || !found->second.server) return {};
  return found->second.server->requests();
}

void TokenServices::SetCloudflare(HttpTestServer::Handler handler) {
  std::lock_guard lock(mu_);
  cloudflare_handler_ = std::move(handler);
}

void TokenServices::SetGandi(HttpTestServer::Handler handler) {
  std::lock_guard lock(mu_);
  gandi_handler_ = std::move(handler);
}

Reply TokenServices::Answer(bool cloudflare, const ReceivedRequest& request) {
  HttpTestServer::Handler handler;
  {
    std::lock_guard lock(mu_);
    handler = cloudflare ? cloudflare_handler_ : gandi_handler_;
  }
  // Until a handler has been set, each request is answered with status 500 and an empty JSON
  // object.
  if (!handler) return JsonReply("{}", 500);
  return handler(request);
}

platform::HttpClientOptions TokenServices::ClientOptions() const {
  platform::ProxyEnvironment proxy;
  proxy.https_proxy = proxy_.Url();
  return TrustingOptions(ca_file_, proxy);
}

std::vector<std::string> TokenServices::Env() const {
  // Both spellings of the proxy variables are listed so that values inherited from the machine
  // running the tests are replaced. The certificate directory is overridden too, which keeps
  // OpenSSL's default one out of use.
  return {"HTTPS_PROXY=" + proxy_.Url(), "https_proxy=", "NO_PROXY=", "no_proxy=", "SSL_CERT_FILE=" + ca_file_,
          "SSL_CERT_DIR=" + dir_.path()};
}

}  // namespace testing_support
