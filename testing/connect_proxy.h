// A local HTTP proxy: tunnels CONNECT requests and forwards absolute-form requests, sending
// named hosts to local servers, and records every target it was asked for.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/tcp_listener.h"

namespace testing_support {

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();

  // Sends every request for `host` (any port) to 127.0.0.1:`port`. Without a route, only
  // 127.0.0.1 and localhost are reached, at the port asked for.
  void Route(const std::string& host, int port);

  int port() const { return listener_->port(); }
  // "http://127.0.0.1:<port>", the value for HTTPS_PROXY / HTTP_PROXY.
  std::string Url() const;
  // The targets asked for, in order: "host:port" for CONNECT, the absolute URL otherwise.
  std::vector<std::string> targets() const;

 private:
  void Serve(int fd);
  int Upstream(const std::string& host, int port) const;

  mutable std::mutex mu_;
  std::map<std::string, int> routes_;
  std::vector<std::string> targets_;
  std::unique_ptr<TcpListener> listener_;
};

}  // namespace testing_support
