// A TLS endpoint on 127.0.0.1 that passes what it decrypts on to a plain local port and the
// answers back: in front of a ConnectProxy, an HTTPS proxy.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "testing/cert_factory.h"
#include "testing/tcp_listener.h"

namespace testing_support {

class TlsFront {
 public:
  TlsFront(const TestCert& certificate, int backend_port);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // "https://127.0.0.1:<port>", the value for HTTPS_PROXY.
  std::string Url() const;
  // Handshakes that completed.
  int handshakes() const { return handshakes_; }

 private:
  void Serve(int fd);

  platform::OpenSslPtr<SSL_CTX, SSL_CTX_free> ctx_;
  int backend_port_;
  std::atomic<int> handshakes_{0};
  std::unique_ptr<TcpListener> listener_;
};

}  // namespace testing_support
