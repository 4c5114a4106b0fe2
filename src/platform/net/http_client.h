// The HTTP client on libcurl: GET requests under a deadline, redirects followed by the client
// itself (at most 10 requests; http_redirect.h says which statuses redirect and which headers go
// along), proxies chosen from the environment, verification against the system trust store (one
// store for the whole process), kept-alive connections shared by every request of a thread. A
// transfer's set-up, its callbacks and the texts of its errors are in http_transfer.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/byte_limit.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/net/proxy.h"
#include "platform/net/trust_store.h"
#include "platform/net/url.h"

namespace platform {

struct HttpHeader {
  std::string name;
  std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// The value of the first header named `name` (letter case aside), or nullopt. A response's
// headers are bounded by the client (256 KiB for the whole block).
std::optional<std::string_view> FindHeader(const HttpHeaders& headers, std::string_view name);

struct HttpClientOptions {
  ProxyEnvironment proxy;
  TrustStoreSources trust_store;

  // The proxy variables and the trust store places of the process environment.
  static HttpClientOptions FromProcess();
};

class HttpClient;
struct HttpTransfer;

// The final response of a request chain. Its body is read with ReadAll or dropped with Close; an
// unread body closes the connection, a fully read one leaves it for reuse.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  int status() const;
  // The response's header lines in order, names as the server wrote them.
  const HttpHeaders& headers() const;
  // Whether the response came over TLS.
  bool tls() const;
  // The verified chains of the connection that carried the response: each a list of DER
  // certificates beginning with the server's own. Empty when nothing was verified. Encoded on
  // each call, so that only a caller that reads them pays for it.
  std::vector<std::vector<std::string>> VerifiedChains() const;

  // Reads the body to its end (decoded when it came gzip-encoded). A deadline that passes or a
  // connection that breaks gives the reading error, without the "Get" prefix. A body beyond the
  // request's limit fails, as soon as the limit is passed, with `Get "<url>": response body
  // larger than <limit>`.
  Result<std::string> ReadAll();
  // Reads the body as it arrives: the next non-empty piece, or the empty text once the body has
  // ended (the response is then closed). Errors as for ReadAll; the limit bounds all pieces
  // together. A reader that has what it needs stops early, and Close drops the rest without
  // waiting for it.
  Result<std::string> ReadSome();
  // Drops the body; harmless when already closed. Status, headers and TLS state stay readable.
  void Close();

 private:
  friend class HttpClient;
  HttpResponse(HttpClient* client, std::unique_ptr<HttpTransfer> transfer, Context deadline);

  HttpClient* client_;
  std::unique_ptr<HttpTransfer> transfer_;
  Context deadline_;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends a GET for `url` with `headers` (the first request's; redirects carry them by the
  // redirect rules) and returns the final response once its headers are in. `ctx` bounds the
  // whole chain and the body reading; `limit` bounds the final body, counted after gzip decoding
  // (a redirect's body has a small limit of its own). A URL that does not parse gives the parse error; every other failure
  // reads `Get "<url>": <cause>`, the password of the URL written as "***". A header block too
  // large to keep gives the cause "response header too large".
  Result<HttpResponse> Get(const Context& ctx, std::string_view url, const HttpHeaders& headers,
                           const ByteLimit& limit = {});

 private:
  friend class HttpResponse;
  struct Multi;

  // How far Drive runs a transfer; every goal is also reached when the transfer ends.
  enum class DriveGoal { kHeaders, kSomeBody, kEnd };
  // Runs the transfers until `transfer` reaches `goal`. False when the deadline has passed, which
  // is checked on every pass, also while data keeps arriving.
  bool Drive(HttpTransfer& transfer, const Context& deadline, DriveGoal goal);
  // The trust store of the client's sources (SharedTrustStore), looked up at the first use and
  // shared by every TLS connection of the process made with the same sources; null only when
  // memory runs out.
  X509_STORE* Trust();

  std::unique_ptr<Multi> multi_;
  ProxySelector proxies_;
  TrustStoreSources trust_sources_;
  X509_STORE* trust_store_ = nullptr;
};

// The client shared by every request of the calling thread, made at the thread's first request
// from the environment and ended with the thread. A client drives its transfers itself and is
// used by one thread only; what may be shared (the trust store, libcurl's and OpenSSL's set-up)
// is shared by the clients of all threads.
HttpClient& ThreadHttpClient();

// For a program that makes requests from several threads, before it starts them: sets libcurl up
// for the process (as libcurl asks, before any thread may use it) and shares the 100 kept-alive
// connections of one client among the clients of `threads` threads, at least one each, so that
// the process keeps about as many however many threads make requests.
void InitHttpForThreads(int threads);

// Puts `client` in place of the calling thread's shared client and returns the one it replaces
// (possibly null). For tests that need a client with their own trust store or proxies.
std::unique_ptr<HttpClient> ReplaceThreadHttpClientForTesting(std::unique_ptr<HttpClient> client);

}  // namespace platform
