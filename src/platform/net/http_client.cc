#include "platform/net/http_client.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "platform/base/redaction.h"
#include "platform/base/text.h"
#include "platform/net/http_redirect.h"
#include "platform/net/http_transfer.h"

namespace platform {
namespace {

// The most requests one Get sends: the first and up to nine redirects. The tenth redirect ends
// the chain with an error.
constexpr int kMaxRequests = 10;
// The most kept-alive connections the client holds, all hosts together.
constexpr long kMaxKeptConnections = 100;
// The longest one wait for network activity lasts when no deadline comes sooner, so that a
// request is looked at again at least this often.
constexpr std::chrono::milliseconds kLongestWait{1000};

// "Get "<url>"", the start of every error of the client; `url` is written with its password
// masked.
std::string ClientLabel(std::string_view url) { return "Get " + Quote(MaskPassword(url)); }

Error ClientError(const Url& url, Error cause) { return Prefixed(ClientLabel(url.String()) + ": ", std::move(cause)); }

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The kept-alive connections of one client: all of them while one thread makes requests, a share
// once InitHttpForThreads has divided them.
std::atomic<long> kept_per_client{kMaxKeptConnections};

}  // namespace

struct HttpClient::Multi {
  CURLM* handle;
  Multi() : handle(curl_multi_init()) {}
  ~Multi() { curl_multi_cleanup(handle); }
};

HttpClientOptions HttpClientOptions::FromProcess() {
  return {ProxyEnvironment::FromProcess(), TrustStoreSources::FromProcess()};
}

HttpClient::HttpClient(HttpClientOptions options)
    : proxies_(options.proxy), trust_sources_(std::move(options.trust_store)) {
  GlobalInit();
  multi_ = std::make_unique<Multi>();
  curl_multi_setopt(multi_->handle, CURLMOPT_MAXCONNECTS, kept_per_client.load());
}

HttpClient::~HttpClient() = default;

X509_STORE* HttpClient::Trust() {
  // libcurl gives the store of every connection the same flags as SharedTrustStore; some versions
  // set them after the context hook and others before it.
  if (trust_store_ == nullptr) trust_store_ = SharedTrustStore(trust_sources_);
  return trust_store_;
}

bool HttpClient::Drive(HttpTransfer& transfer, const Context& deadline, DriveGoal goal) {
  const auto reached = [&] {
    return transfer.done || (goal == DriveGoal::kHeaders && transfer.headers_done) ||
           (goal == DriveGoal::kSomeBody && !transfer.body.empty());
  };
  // The deadline comes first on every pass: a peer that never pauses must not keep a request
  // alive past it, whatever goal its data keeps meeting.
  for (bool wait = false;; wait = true) {
    if (deadline.Expired()) return false;
    if (reached()) return true;
    if (wait) {
      long wait_ms = static_cast<long>(kLongestWait.count());
      if (auto end = deadline.Deadline()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Context::Clock::now()).count();
        wait_ms = std::clamp<long>(static_cast<long>(left), 0, wait_ms);
      }
      curl_multi_poll(multi_->handle, nullptr, 0, static_cast<int>(wait_ms), nullptr);
    }
    int running = 0;
    curl_multi_perform(multi_->handle, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_->handle, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      HttpTransfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      if (t == nullptr) continue;
      t->done = true;
      t->result = msg->data.result;
    }
  }
}

Result<HttpResponse> HttpClient::Get(const Context& ctx, std::string_view url_text, const HttpHeaders& headers,
                                     const ByteLimit& limit) {
  auto parsed = ParseLocation(url_text);
  if (!parsed) return std::unexpected(parsed.error());
  Url url = std::move(*parsed);
  const std::string first_host = url.Hostname();
  bool strip_sensitive = false;
  std::optional<Url> previous;
  for (int requests = 1;; ++requests) {
    HttpHeaders hop;
    for (const HttpHeader& h : headers) {
      if (!(strip_sensitive && IsSensitiveHeader(h.name))) hop.push_back(h);
    }
    if (previous) {
      if (std::string referer = RefererFor(*previous, url); !referer.empty()) {
        hop.push_back({"Referer", std::move(referer)});
      }
    }
    auto proxy = proxies_.ProxyFor(url.scheme, url.Hostname(), url.Port());
    if (!proxy) return Fail(ClientError(url, {proxy.error().message, ErrorKind::kProxy}));
    auto started = HttpTransfer::Start(multi_->handle, url, hop, *proxy, [this] { return Trust(); });
    if (!started) return Fail(ClientError(url, started.error()));
    std::unique_ptr<HttpTransfer> transfer = std::move(*started);
    // Set before the first byte arrives: the first read may carry headers and body together.
    transfer->label = ClientLabel(url.String());
    transfer->body_limit = limit;
    if (!Drive(*transfer, ctx, DriveGoal::kHeaders)) return Fail(ClientError(url, DeadlineExceeded()));
    if (!transfer->headers_done) return Fail(ClientError(url, transfer->Cause()));

    std::optional<std::string> location = transfer->RedirectLocation();
    if (!location) return HttpResponse(this, std::move(transfer), ctx);

    auto reference = ParseLocation(*location);
    if (!reference) {
      return Fail(ClientError(url, {"failed to parse Location header " + Quote(MaskPassword(*location)) + ": " +
                                        reference.error().message,
                                    ErrorKind::kProtocol}));
    }
    Url next = ResolveReference(url, *reference);
    // A short redirect body is read (under its own small limit, set when its headers came) so
    // that the connection can carry the next request.
    if (!Drive(*transfer, ctx, DriveGoal::kEnd)) return Fail(ClientError(url, DeadlineExceeded()));
    transfer.reset();
    // The URL shown is the Location as the last response gave it, not resolved.
    if (requests == kMaxRequests) {
      return Fail(ClientLabel(*location) + ": stopped after " + std::to_string(kMaxRequests) + " redirects",
                  ErrorKind::kProtocol);
    }
    if (!strip_sensitive && !IsDomainOrSubdomain(next.Hostname(), first_host)) strip_sensitive = true;
    previous = std::move(url);
    url = std::move(next);
  }
}

HttpResponse::HttpResponse(HttpClient* client, std::unique_ptr<HttpTransfer> transfer, Context deadline)
    : client_(client), transfer_(std::move(transfer)), deadline_(deadline) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() { Close(); }

int HttpResponse::status() const { return transfer_->status; }
const HttpHeaders& HttpResponse::headers() const { return transfer_->headers; }

std::optional<std::string_view> FindHeader(const HttpHeaders& headers, std::string_view name) {
  for (const HttpHeader& h : headers) {
    if (ascii::EqualFold(h.name, name)) return h.value;
  }
  return std::nullopt;
}
bool HttpResponse::tls() const { return transfer_->tls; }
std::vector<std::vector<std::string>> HttpResponse::VerifiedChains() const { return transfer_->EncodedChains(); }

namespace {

// Every failed read ends the response; the error is taken before the response closes.
std::unexpected<Error> CloseWith(HttpResponse& response, Error error) {
  response.Close();
  return Fail(std::move(error));
}

}  // namespace

Result<std::string> HttpResponse::ReadAll() {
  if (!transfer_->attached) return Fail("http: read on closed response body");
  if (!client_->Drive(*transfer_, deadline_, HttpClient::DriveGoal::kEnd)) {
    return CloseWith(*this, DeadlineExceeded());
  }
  if (transfer_->body_too_large) return CloseWith(*this, transfer_->TooLargeError());
  if (transfer_->result != CURLE_OK) return CloseWith(*this, transfer_->ReadingError());
  std::string body = std::move(transfer_->body);
  Close();
  return body;
}

Result<std::string> HttpResponse::ReadSome() {
  if (!transfer_->attached) return Fail("http: read on closed response body");
  if (!client_->Drive(*transfer_, deadline_, HttpClient::DriveGoal::kSomeBody)) {
    return CloseWith(*this, DeadlineExceeded());
  }
  // Fails at once, without handing out the pieces that came before the limit was passed.
  if (transfer_->body_too_large) return CloseWith(*this, transfer_->TooLargeError());
  if (!transfer_->body.empty()) {
    std::string piece;
    piece.swap(transfer_->body);
    return piece;
  }
  if (transfer_->result != CURLE_OK) return CloseWith(*this, transfer_->ReadingError());
  Close();
  return std::string();
}

void HttpResponse::Close() {
  if (transfer_ == nullptr || !transfer_->attached) return;
  curl_multi_remove_handle(transfer_->multi, transfer_->easy);
  transfer_->attached = false;
  transfer_->body.clear();
}

namespace {

std::unique_ptr<HttpClient>& ThreadSlot() {
  // libcurl and OpenSSL are set up before any slot exists, so that a thread's client closes its
  // connections before they are torn down: with its thread, or at exit before the libraries'
  // own clean-up.
  static const bool initialized = (GlobalInit(), true);
  (void)initialized;
  thread_local std::unique_ptr<HttpClient> slot;
  return slot;
}

}  // namespace

void InitHttpForThreads(int threads) {
  GlobalInit();
  kept_per_client.store(std::max(1L, kMaxKeptConnections / std::max(1, threads)));
}

HttpClient& ThreadHttpClient() {
  std::unique_ptr<HttpClient>& slot = ThreadSlot();
  if (!slot) slot = std::make_unique<HttpClient>(HttpClientOptions::FromProcess());
  return *slot;
}

std::unique_ptr<HttpClient> ReplaceThreadHttpClientForTesting(std::unique_ptr<HttpClient> client) {
  std::swap(ThreadSlot(), client);
  return client;
}

}  // namespace platform
