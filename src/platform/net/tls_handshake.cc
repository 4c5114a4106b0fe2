// The connection reads and writes through memory buffers, and the socket is read and written
// here: every wait is bounded by the deadline, what the server sends is counted, and a write to a
// socket the server has closed cannot raise SIGPIPE (MSG_NOSIGNAL), which OpenSSL's socket BIO
// would.
#include "platform/net/tls_handshake.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include "platform/base/text.h"
#include "platform/cert/openssl_ptr.h"
#include "platform/net/resolve.h"
#include "platform/net/verify_reason.h"
#include "platform/net/wait_ready.h"

namespace platform {
namespace {

constexpr std::string_view kServerClosed = "tls: the server closed the connection during the handshake";

// What the verify callback of one handshake needs and finds.
struct HandshakeState {
  bool accept_expired = false;
  long rejected = X509_V_OK;  // the error that failed the verification
  std::optional<ValidityFailure> validity;
};

int StateIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The trust anchor of a chain longer than one certificate: the last one. A chain of one is a
// server certificate that the store holds itself; it stays the server's certificate.
bool IsTrustAnchorOfLongerChain(X509_STORE_CTX* store_ctx) {
  const int count = sk_X509_num(X509_STORE_CTX_get0_chain(store_ctx));
  return count > 1 && X509_STORE_CTX_get_error_depth(store_ctx) == count - 1;
}

int Verify(int ok, X509_STORE_CTX* store_ctx) {
  if (ok == 1) return ok;
  const auto* ssl = static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store_ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* state = ssl != nullptr ? static_cast<HandshakeState*>(SSL_get_ex_data(ssl, StateIndex())) : nullptr;
  if (state == nullptr) return 0;
  const int error = X509_STORE_CTX_get_error(store_ctx);
  if (error == X509_V_ERR_CERT_HAS_EXPIRED && state->accept_expired && !IsTrustAnchorOfLongerChain(store_ctx)) {
    return 1;
  }
  if (state->rejected == X509_V_OK) {
    state->rejected = error;
    state->validity = ValidityFailureOf(store_ctx);
  }
  return 0;
}

// The one client context of the process; never freed.
SSL_CTX* SharedContext() {
  static SSL_CTX* const ctx = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (c == nullptr) return c;
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(c, TLS1_3_VERSION);
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER, &Verify);
    // Every handshake is verified afresh: nothing is resumed.
    SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(c, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    return c;
  }();
  return ctx;
}

// OpenSSL's reason for a failed handshake; an answer that is not TLS at all (a plain-text
// greeting, say) is named so.
std::string OpenSslReason() {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  const std::string text = reason != nullptr ? reason : "unknown error";
  if (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_WRONG_VERSION_NUMBER) {
    return "not a TLS answer (" + text + ")";
  }
  return text;
}

// Sends what the connection has written to its buffer.
Status Flush(int fd, BIO* out, const Context& deadline) {
  char buffer[16 * 1024];
  int pending;
  while ((pending = BIO_read(out, buffer, sizeof buffer)) > 0) {
    std::string_view rest(buffer, static_cast<size_t>(pending));
    while (!rest.empty()) {
      const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        rest.remove_prefix(static_cast<size_t>(sent));
      } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        if (Status ready = WaitReady(fd, POLLOUT, deadline); !ready) return ready;
      } else if (errno == EPIPE || errno == ECONNRESET) {
        return Fail(std::string(kServerClosed));
      } else {
        return Fail("tls: write: " + SystemReason(errno));
      }
    }
  }
  return {};
}

// Reads what the server sent next into the connection's buffer, `received` counting it.
Status Receive(int fd, BIO* in, const Context& deadline, size_t& received) {
  char buffer[16 * 1024];
  while (true) {
    if (Status ready = WaitReady(fd, POLLIN, deadline); !ready) return ready;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return Fail(std::string(kServerClosed));
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      if (errno == ECONNRESET) return Fail(std::string(kServerClosed));
      return Fail("tls: read: " + SystemReason(errno));
    }
    received += static_cast<size_t>(n);
    if (received > kHandshakeLimit.bytes) {
      return Fail("tls: the server's handshake is " + LargerThan(kHandshakeLimit), ErrorKind::kTooLarge);
    }
    if (BIO_write(in, buffer, static_cast<int>(n)) != n) return Fail("tls: out of memory");
    return {};
  }
}

std::string Der(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  const OpenSslMemory<> owned(der);
  return length > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length)) : std::string();
}

bool SentByServer(X509* cert, STACK_OF(X509) * sent) {
  for (int i = 0; i < sk_X509_num(sent); ++i) {
    if (X509_cmp(cert, sk_X509_value(sent, i)) == 0) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<ChainCertificate>> TlsHandshake(int fd, const Context& deadline, const TlsClientOptions& options) {
  ERR_clear_error();
  SSL_CTX* ctx = SharedContext();
  if (ctx == nullptr || options.trust_store == nullptr || StateIndex() < 0) return Fail("tls: cannot set up TLS");
  const OpenSslPtr<SSL, SSL_free> ssl(SSL_new(ctx));
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (!ssl || in == nullptr || out == nullptr) {
    BIO_free(in);
    BIO_free(out);
    return Fail("tls: cannot set up TLS");
  }
  BIO_set_mem_eof_return(in, -1);  // an empty buffer means "wait for more"
  SSL_set_bio(ssl.get(), in, out);   // the connection owns both now

  HandshakeState state;
  state.accept_expired = options.accept_expired;
  const std::string name(options.server_name);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const bool address = IsIpAddress(name);
  const bool set_up = SSL_set_ex_data(ssl.get(), StateIndex(), &state) == 1 &&
                      SSL_set1_verify_cert_store(ssl.get(), options.trust_store) == 1 &&
                      (address ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1
                               : SSL_set_tlsext_host_name(ssl.get(), name.c_str()) == 1 &&
                                     SSL_set1_host(ssl.get(), name.c_str()) == 1);
  if (!set_up) {
    ERR_clear_error();
    return Fail("tls: cannot set up TLS for " + Quote(name));
  }
  SSL_set_connect_state(ssl.get());

  size_t received = 0;
  while (true) {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl.get());
    const int error = SSL_get_error(ssl.get(), result);
    // What the connection wrote goes out first: the next flight, or the alert of a failure (sent
    // if it can be; the failure is what counts then).
    const Status sent = Flush(fd, out, deadline);
    if (state.rejected != X509_V_OK) {
      return Fail(VerifyError(state.rejected, name, state.validity));
    }
    if (result != 1 && error != SSL_ERROR_WANT_READ) {
      return Fail("tls: handshake failed: " + OpenSslReason(), ErrorKind::kProtocol);
    }
    if (!sent) return std::unexpected(sent.error());
    if (result == 1) break;
    if (Status got = Receive(fd, in, deadline, received); !got) return std::unexpected(got.error());
  }

  STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl.get());
  STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl.get());
  if (chain == nullptr || sk_X509_num(chain) == 0) return Fail("tls: no verified certificate chain");
  std::vector<ChainCertificate> certificates;
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    X509* cert = sk_X509_value(chain, i);
    certificates.push_back({Der(cert), sent != nullptr && SentByServer(cert, sent)});
  }
  // The closing alert, if the socket takes it at once; the caller closes the socket either way.
  if (SSL_shutdown(ssl.get()) >= 0) {
    char buffer[256];
    const int pending = BIO_read(out, buffer, sizeof buffer);
    if (pending > 0) (void)::send(fd, buffer, static_cast<size_t>(pending), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ERR_clear_error();
  return certificates;
}

}  // namespace platform
