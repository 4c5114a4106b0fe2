/*
 * Answers HTTP/1.1 requests, plain or over TLS, with whatever the test's handler returns, and
 * keeps a record of what clients sent. The listener hands an accepted socket to Serve, which does
 * the handshake, then loops over reading a request head, recording it, calling the handler and
 * writing the reply. The TLS callbacks note the offered protocols and server names during the
 * handshake. Connections and the test's own thread share these records, so mu_ guards them and the
 * accessors return copies.
 */
#include "testing/http_test_server.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "platform/base/text.h"

namespace testing_support {
namespace {

// Plain or TLS byte stream over one accepted socket.
class Stream {
 public:
  Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Stream() {
    // SSL_set_fd does not pass ownership of the socket, so this leaves fd_ open.
    if (ssl_ != nullptr) SSL_free(ssl_);
  }
  ssize_t Read(char* buf, size_t n) {
    if (ssl_ == nullptr) {
      ssize_t r;
      do r = recv(fd_, buf, n, 0);
      while (r < 0 && errno == EINTR);
      return r;
    }
    int r = SSL_read(ssl_, buf, static_cast<int>(n));
    // A TLS close and a TLS error both become -1; Serve ends the connection on either, as it does
    // on a plain 0.
    return r > 0 ? r : -1;
  }
  bool Write(std::string_view data) {
    if (ssl_ == nullptr) return WriteAll(fd_, data.data(), data.size());
    while (!data.empty()) {
      int r = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
      if (r <= 0) return false;
      data.remove_prefix(static_cast<size_t>(r));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

uint32_t Crc32(std::string_view data) {
  // Built once, on first use; C++ makes that initialisation thread-safe. Entry 128 shifts down to
  // 1 in seven rounds, and the eighth turns it into 0xedb88320.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xffffffffu;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}

}  // namespace

std::string GzipTrailer(uint32_t crc, uint32_t size) {
  std::string out;
  for (uint32_t v : {crc, size}) {
    // Both numbers go out lowest byte first: a size of 5 becomes 05 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  return out;
}

// Written by hand (stored deflate blocks, no compression) so that the tests need no zlib.
std::string Gzip(std::string_view data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::string_view rest = data;
  // The loop body runs at least once, so empty data still gets the final block that a deflate
  // stream needs. 70000 bytes become a block of 65535 and a final one of 4465.
  do {
    size_t n = std::min<size_t>(rest.size(), 65535);
    out.push_back(n == rest.size() ? 1 : 0);  // BFINAL, BTYPE=00
    // The length is followed by its complement, both low byte first: 5 gives 05 00 fa ff.
    out.push_back(static_cast<char>(n & 0xff));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xff));
    out.push_back(static_cast<char>((~n >> 8) & 0xff));
    out.append(rest.substr(0, n));
    rest.remove_prefix(n);
  } while (!rest.empty());
  out += GzipTrailer(Crc32(data), static_cast<uint32_t>(data.size()));
  return out;
}

std::optional<std::string> ReceivedRequest::Header(std::string_view name) const {
  // Names match without regard to case, and the first of several equal headers wins.
  for (const auto& [n, v] : headers) {
    if (platform::ascii::EqualFold(n, name)) return v;
  }
  return std::nullopt;
}

struct HttpTestServer::TlsContext {
  platform::OpenSslPtr<SSL_CTX, SSL_CTX_free> ctx;
};

HttpTestServer::HttpTestServer(Options options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  if (options_.tls) {
    tls_ = std::make_unique<TlsContext>();
    tls_->ctx = ServerContext(*options_.tls, options_.chain);
    if (!tls_->ctx) throw std::runtime_error("test server: bad certificate or key");
    SSL_CTX_set_alpn_select_cb(
        tls_->ctx.get(),
        [](SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
           unsigned int inlen, void* arg) -> int {
          auto* self = static_cast<HttpTestServer*>(arg);
          std::vector<std::string> offered;
          // Without a match the handshake goes on with no protocol agreed, rather than failing.
          int chosen = SSL_TLSEXT_ERR_NOACK;
          // Each name follows a byte with its length. An offer of "h2" and "http/1.1" takes `i`
          // from 0 to 3 to 12. The loop continues past a match so that the whole offer is
          // recorded.
          for (unsigned int i = 0; i < inlen;) {
            unsigned int len = in[i];
            offered.emplace_back(reinterpret_cast<const char*>(in + i + 1), len);
            if (offered.back() == "http/1.1") {
              *out = in + i + 1;
              *outlen = static_cast<unsigned char>(len);
              chosen = SSL_TLSEXT_ERR_OK;
            }
            i += 1 + len;
          }
          std::lock_guard lock(self->mu_);
          self->alpn_offers_.push_back(std::move(offered));
          return chosen;
        },
        this);
  }
  if (tls_) {
    SSL_CTX_set_tlsext_servername_arg(tls_->ctx.get(), this);
    SSL_CTX_set_tlsext_servername_callback(tls_->ctx.get(), +[](SSL* ssl, int*, void* arg) -> int {
      auto* self = static_cast<HttpTestServer*>(arg);
      const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
      std::lock_guard lock(self->mu_);
      // A client that sends no server name is recorded as an empty string.
      self->server_names_.emplace_back(name != nullptr ? name : "");
      return SSL_TLSEXT_ERR_OK;
    });
  }
  // The listener starts last, because Serve may run from then on and uses the TLS context and the
  // callbacks set above.
  listener_ = std::make_unique<TcpListener>();
  listener_->Start([this](int fd, int number) { Serve(fd, number); });
}

// Stopping comes before the members that Serve uses are destroyed.
HttpTestServer::~HttpTestServer() { listener_->Stop(); }

std::string HttpTestServer::Url(std::string_view path, std::string_view host) const {
  return std::string(options_.tls ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(port()) + std::string(path);
}

int HttpTestServer::handshakes() const {
  std::lock_guard lock(mu_);
  return handshakes_;
}

int HttpTestServer::resumed_handshakes() const {
  std::lock_guard lock(mu_);
  return resumed_;
}

std::vector<ReceivedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<std::vector<std::string>> HttpTestServer::alpn_offers() const {
  std::lock_guard lock(mu_);
  return alpn_offers_;
}

std::vector<std::string> HttpTestServer::server_names() const {
  std::lock_guard lock(mu_);
  return server_names_;
}

void HttpTestServer::Serve(int fd, int connection) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_->ctx.get());
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      // OpenSSL's error queue belongs to the thread, so a leftover error could confuse a later TLS
      // call on it.
      ERR_clear_error();
      return;
    }
    std::lock_guard lock(mu_);
    ++handshakes_;
    resumed_ += SSL_session_reused(ssl) ? 1 : 0;
  }
  Stream stream(fd, ssl);
  // Lives across requests: bytes read beyond one head are the start of the next.
  std::string buffer;
  char chunk[4096];
  while (!listener_->stopping()) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = stream.Read(chunk, sizeof chunk);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);

    ReceivedRequest request;
    request.connection = connection;
    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    size_t sp1 = request_line.find(' ');
    size_t sp2 = request_line.rfind(' ');
    request.method = request_line.substr(0, sp1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the two characters "/a". A line
    // with fewer than two spaces leaves the target empty.
    if (sp1 != std::string::npos && sp2 > sp1) request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    // `line_end` is the break before the next header. The last header has none after it, since the
    // head was cut before the blank line, so it runs to the end of the head.
    while (line_end != std::string::npos) {
      size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    {
      // Recorded before the reply is sent, so a test that has its answer also finds the request.
      // The lock is released before the handler runs, which may therefore call the accessors.
      std::lock_guard lock(mu_);
      requests_.push_back(request);
    }

    Reply reply = handler_(request);
    // A streamed body is sent without a computed length or chunking, so closing the connection
    // marks its end.
    bool close = reply.close || options_.close_every_connection || reply.stream != nullptr ||
                 platform::ascii::EqualFold(request.Header("Connection").value_or(""), "close");
    if (reply.header_delay.count() > 0 && !listener_->SleepFor(reply.header_delay)) return;
    std::string body = reply.gzip ? Gzip(reply.body) : reply.body;
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    bool has_length = false;
    for (const auto& [n, v] : reply.headers) {
      out += n + ": " + v + "\r\n";
      // A Content-Length set by the reply is kept as it is, even if it differs from the body's
      // size.
      has_length = has_length || platform::ascii::EqualFold(n, "Content-Length");
    }
    // HTTP allows no body with these statuses; bytes sent anyway would be read as the next
    // response.
    bool bodiless = reply.status == 204 || reply.status == 304 || reply.status < 200;
    if (!has_length && !bodiless && !reply.stream) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (reply.gzip) out += "Content-Encoding: gzip\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (bodiless) body.clear();
    if (reply.stream) {
      if (!stream.Write(out)) return;
      for (bool first = true; !listener_->stopping(); first = false) {
        // The pause falls between pieces, so the first follows the headers at once.
        if (!first && reply.stream_interval.count() > 0 && !listener_->SleepFor(reply.stream_interval)) return;
        std::optional<std::string> piece = reply.stream();
        if (!piece) break;
        if (!stream.Write(*piece)) return;
      }
    } else if (reply.byte_interval.count() == 0) {
      if (!stream.Write(out + body)) return;
    } else {
      if (!stream.Write(out)) return;
      for (char c : body) {
        // The pause comes before each byte, the first included, so the headers arrive ahead of the
        // body.
        if (!listener_->SleepFor(reply.byte_interval) || !stream.Write(std::string_view(&c, 1))) return;
      }
    }
    if (close) {
      // Sends the TLS close notice, by which the client can tell a finished body from a cut
      // connection.
      if (ssl != nullptr) SSL_shutdown(ssl);
      return;
    }
  }
}

}  // namespace testing_support
