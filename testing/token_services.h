// Stand-ins for the services that lines ask (the Cloudflare API, the Gandi identity service, and
// any other host a test names: the IANA RDAP registry, domain registries, GitHub, GitLab): local
// TLS servers with certificates from a test CA, reached under their real host names through a
// local CONNECT proxy, so that nothing ever resolves those names.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/http_client.h"
#include "testing/connect_proxy.h"
#include "testing/http_test_server.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"

namespace testing_support {

class TokenServices {
 public:
  TokenServices();
  ~TokenServices();

  // The handlers that answer each service; both answer 500 until set.
  void SetCloudflare(HttpTestServer::Handler handler);
  void SetGandi(HttpTestServer::Handler handler);

  std::vector<ReceivedRequest> cloudflare_requests() const { return cloudflare_->requests(); }
  std::vector<ReceivedRequest> gandi_requests() const { return gandi_->requests(); }

  // Answers every request for `host` (any port) with `handler` from now on, starting a server
  // for the host at its first call: "data.iana.org", "api.github.com", "rdap.registry.test".
  void Set(const std::string& host, HttpTestServer::Handler handler);
  // What the server for `host` received; empty for a host never set.
  std::vector<ReceivedRequest> requests(const std::string& host) const;

  // Options for an in-process client that trusts only the test CA and tunnels through the proxy.
  platform::HttpClientOptions ClientOptions() const;
  // Environment entries for the built program: the proxy and the test CA as trust store.
  std::vector<std::string> Env() const;
  // The directory holding the CA file, free for lists and certificates of a test.
  const TempDir& dir() const { return dir_; }
  // The test CA that the environment of Env() trusts, for further local servers of a test.
  const TestCa& ca() const { return ca_; }

 private:
  Reply Answer(bool cloudflare, const ReceivedRequest& request);

  TestCa ca_;
  TempDir dir_;
  std::string ca_file_;
  mutable std::mutex mu_;
  HttpTestServer::Handler cloudflare_handler_;
  HttpTestServer::Handler gandi_handler_;
  std::unique_ptr<HttpTestServer> cloudflare_;
  std::unique_ptr<HttpTestServer> gandi_;
  struct Host {
    HttpTestServer::Handler handler;
    std::unique_ptr<HttpTestServer> server;
  };
  std::map<std::string, Host> hosts_;  // guarded by mu_; a node stays where it is once made
  ConnectProxy proxy_;
};

// A reply with `status` and a JSON body.
Reply JsonReply(std::string body, int status = 200);

}  // namespace testing_support
