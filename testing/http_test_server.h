// A small HTTP/1.1 server on 127.0.0.1, plain or TLS, that answers with canned responses and
// records what it received.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/cert_factory.h"
#include "testing/tcp_listener.h"

namespace testing_support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ReceivedRequest {
  std::string method;
  std::string target;
  HeaderList headers;
  int connection = 0;  // 1-based number of the connection that carried it

  // The value of a header (case-insensitive name), or nullopt.
  std::optional<std::string> Header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string reason = "Custom Phrase";  // the status line's own phrase
  HeaderList headers;
  std::string body;
  bool gzip = false;                         // send the body gzip-encoded
  std::chrono::milliseconds header_delay{};  // wait before sending anything
  std::chrono::milliseconds byte_interval{}; // send the body one byte at a time
  bool close = false;                        // close the connection after the reply
  // A body made as it is sent, in place of `body`: each call gives the next piece, nullopt once
  // the body has ended (never, for an endless one). Sent as it comes, without Content-Length
  // unless `headers` has one, and the connection closes after it. Sending stops when the client
  // goes away or the server stops.
  std::function<std::optional<std::string>()> stream;
  std::chrono::milliseconds stream_interval{};  // pause between two pieces
};

class HttpTestServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  struct Options {
    std::optional<TestCert> tls;  // absent: plain HTTP
    bool close_every_connection = false;
    std::vector<TestCert> chain = {};  // the issuers sent after the server's certificate
  };

  HttpTestServer(Options options, Handler handler);
  ~HttpTestServer();

  int port() const { return listener_->port(); }
  // "http(s)://<host>:<port><path>".
  std::string Url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;

  int connections() const { return listener_->accepted(); }
  int handshakes() const;
  int resumed_handshakes() const;
  std::vector<ReceivedRequest> requests() const;
  // The ALPN protocol names offered by each TLS client, in order.
  std::vector<std::vector<std::string>> alpn_offers() const;
  // The server name (SNI) of each TLS client hello, in order; empty where none was sent.
  std::vector<std::string> server_names() const;

 private:
  void Serve(int fd, int connection);

  Options options_;
  Handler handler_;
  struct TlsContext;
  std::unique_ptr<TlsContext> tls_;
  mutable std::mutex mu_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::vector<std::string>> alpn_offers_;
  std::vector<std::string> server_names_;
  int handshakes_ = 0;
  int resumed_ = 0;
  std::unique_ptr<TcpListener> listener_;
};

// A gzip member holding `data` uncompressed.
std::string Gzip(std::string_view data);
// A gzip member's trailer: the CRC-32 and the size (mod 2^32) of the data, little-endian.
std::string GzipTrailer(uint32_t crc, uint32_t size);

}  // namespace testing_support
