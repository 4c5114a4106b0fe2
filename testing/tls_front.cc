/*
 * Terminates TLS on each accepted connection and relays bytes both ways between the client and a
 * plain loopback port. One thread serves both directions of a connection, waiting on the two
 * sockets together, and either side's end closes both.
 */
#include "testing/tls_front.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/cert/openssl_ptr.h"
#include "platform/system/file.h"

namespace testing_support {

TlsFront::TlsFront(const TestCert& certificate, int backend_port)
    : ctx_(ServerContext(certificate)), backend_port_(backend_port) {
  if (!ctx_) throw std::runtime_error("TLS front: bad certificate or key");
  listener_ = std::make_unique<TcpListener>();
  // Started only once listener_ is assigned, because Serve reads that pointer from another thread.
  listener_->Start([this](int fd, int) { Serve(fd); });
}

TlsFront::~TlsFront() {
  // Waits for the running Serve calls while the context and counter they use still exist.
  listener_->Stop();
}

std::string TlsFront::Url() const { return "https://127.0.0.1:" + std::to_string(listener_->port()); }

void TlsFront::Serve(int fd) {
  platform::OpenSslPtr<SSL, SSL_free> ssl(SSL_new(ctx_.get()));
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) != 1) {
    ERR_clear_error();
    return;
  }
  ++handshakes_;
  const platform::UniqueFd backend(ConnectLoopback(backend_port_));
  if (backend.get() < 0) return;
  char buf[16384];
  while (!listener_->stopping()) {
    // Bytes that OpenSSL has already decrypted are not seen by poll.
    if (SSL_pending(ssl.get()) == 0) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {backend.get(), POLLIN, 0}};
      // The 100 ms limit lets an idle connection look at stopping() again.
      int r = poll(fds, 2, 100);
      if (r < 0 && errno != EINTR) return;
      if (r <= 0) continue;
      // Any event counts, a hang-up too: recv then returns 0 or an error and the relay ends.
      if (fds[1].revents != 0) {
        ssize_t n = recv(backend.get(), buf, sizeof buf, 0);
        if (n <= 0 || SSL_write(ssl.get(), buf, static_cast<int>(n)) <= 0) return;
      }
      if (fds[0].revents == 0) continue;
    }
    int n = SSL_read(ssl.get(), buf, sizeof buf);
    if (n <= 0 || !WriteAll(backend.get(), buf, static_cast<size_t>(n))) return;
  }
}

}  // namespace testing_support
