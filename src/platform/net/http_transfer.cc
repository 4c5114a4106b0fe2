#include "platform/net/http_transfer.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "platform/base/char_class.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/net/http_redirect.h"

namespace platform {
namespace {

// Redirect bodies up to this size are read so that their connection can serve the next request.
constexpr size_t kRedirectBodyLimit = 2048;
// The most header bytes kept for one request, interim responses included. libcurl refuses a
// single line beyond 100 KB itself, and some builds all lines beyond 300 KB with a text of their
// own; this bound comes first.
constexpr size_t kHeaderBlockLimit = 256 * 1024;
constexpr std::string_view kHeaderTooLarge = "response header too large";
// A connection attempt gives up after this, even when the request's own deadline is further.
constexpr std::chrono::seconds kConnectTimeout{30};
// A kept-alive connection is probed after this long without traffic, and again as long after.
constexpr std::chrono::seconds kKeepAliveProbe{30};
// A kept-alive connection this old is not reused.
constexpr std::chrono::seconds kMaxConnectionAge{90};

// A header value without the blanks around it; a CR or LF that libcurl leaves inside the line
// goes too when only blanks follow it.
std::string HeaderValue(std::string_view text) {
  return std::string(ascii::TrimRight(ascii::Trim(text, " \t"), " \t\r\n"));
}

// libcurl's own text for a failed transfer: the error buffer, else the text of its code.
std::string Detail(const char* error, CURLcode result) {
  return ascii::LowerFirst(error[0] != '\0' ? error : curl_easy_strerror(result));
}

bool HasHeader(const HttpHeaders& headers, std::string_view name) { return FindHeader(headers, name).has_value(); }

// RFC 9110 token characters.
bool IsTokenChar(char c) {
  return ascii::IsAlnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// libcurl writes header lines as given, so a line break in a value would add header lines of
// its own; such requests are refused before anything is sent.
std::optional<std::string> InvalidHeader(const HttpHeaders& headers) {
  for (const HttpHeader& h : headers) {
    if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), IsTokenChar)) {
      return "invalid header field name " + Quote(h.name);
    }
    if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return "invalid header field value for " + Quote(h.name);
    }
  }
  return std::nullopt;
}

std::string Base64(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

using ValidityNote = std::shared_ptr<std::optional<ValidityFailure>>;

// A TLS context's own reference to its transfer's validity note, dropped with the context.
void FreeValidityNote(void*, void* note, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<ValidityNote*>(note);
}

int ValidityNoteIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &FreeValidityNote);
  return index;
}

// The verify callback of the HTTP client's TLS contexts: keeps the times of a certificate outside
// its validity period for the error's reason, and changes no outcome.
int NoteValidityFailure(int ok, X509_STORE_CTX* store_ctx) {
  if (ok == 1) return ok;
  std::optional<ValidityFailure> failure = ValidityFailureOf(store_ctx);
  if (!failure) return ok;
  const auto* ssl = static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store_ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  SSL_CTX* ctx = ssl != nullptr ? SSL_get_SSL_CTX(ssl) : nullptr;
  auto* note = ctx != nullptr ? static_cast<ValidityNote*>(SSL_CTX_get_ex_data(ctx, ValidityNoteIndex())) : nullptr;
  if (note != nullptr) **note = failure;
  return ok;
}

// libcurl's SSL context hook, called before each new TLS connection's handshake (libcurl makes a
// context for every connection): the client's store in place of the empty one libcurl made, and
// the verify callback that notes validity failures for the transfer.
CURLcode PrepareTlsContext(CURL*, void* ssl_ctx, void* transfer) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  auto* t = static_cast<HttpTransfer*>(transfer);
  SSL_CTX_set1_cert_store(ctx, t->trust_store);
  // libcurl sets no callback of its own; one that it might set some day is left alone.
  if (SSL_CTX_get_verify_callback(ctx) == nullptr && ValidityNoteIndex() >= 0) {
    delete static_cast<ValidityNote*>(SSL_CTX_get_ex_data(ctx, ValidityNoteIndex()));
    auto* note = new ValidityNote(t->validity);
    if (SSL_CTX_set_ex_data(ctx, ValidityNoteIndex(), note) == 1) {
      SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &NoteValidityFailure);
    } else {
      delete note;
    }
  }
  return CURLE_OK;
}

}  // namespace

void FreeCertificateStack(STACK_OF(X509)* certificates) { sk_X509_pop_free(certificates, X509_free); }

HttpTransfer::~HttpTransfer() {
  if (attached) curl_multi_remove_handle(multi, easy);
  if (easy != nullptr) curl_easy_cleanup(easy);
  curl_slist_free_all(header_list);
}

Result<std::unique_ptr<HttpTransfer>> HttpTransfer::Start(CURLM* multi, const Url& url, const HttpHeaders& headers,
                                                          const std::string& proxy,
                                                          const std::function<X509_STORE*()>& trust_store) {
  if (url.scheme != "http" && url.scheme != "https") {
    return Fail("unsupported protocol scheme " + Quote(url.scheme));
  }
  if (url.host.empty()) return Fail("http: no Host in request URL");
  if (auto invalid = InvalidHeader(headers)) return Fail(*invalid);
  // The target goes to libcurl without user information (authorization is ours to add) and
  // without fragment (never sent).
  std::string target = url.scheme + "://" + url.host + url.RequestUri();
  if (target.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return Fail("invalid character in request URL");
  }
  auto t = std::make_unique<HttpTransfer>();
  t->multi = multi;
  t->easy = curl_easy_init();
  t->https = url.scheme == "https";
  t->proxied = !proxy.empty();
  t->tls_proxy = proxy.starts_with("https://");
  t->hostname = url.Hostname();
  if (t->proxied) {
    if (auto proxy_url = ParseLocation(proxy)) t->proxy_hostname = proxy_url->Hostname();
  }
  t->port = url.Port();
  if (t->easy == nullptr) return Fail("cannot create a transfer");

  // No default Accept; libcurl adds Host itself.
  t->header_list = curl_slist_append(nullptr, "Accept:");
  HttpHeaders sent = headers;
  if (url.user && !HasHeader(sent, "Authorization")) {
    sent.push_back({"Authorization", "Basic " + Base64(url.user->username + ":" + url.user->password.value_or(""))});
  }
  for (const HttpHeader& h : sent) {
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }

  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
  if (!HasHeader(sent, "Accept-Encoding") && !HasHeader(sent, "Range")) {
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(kConnectTimeout).count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(kKeepAliveProbe.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(kKeepAliveProbe.count()));
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(kMaxConnectionAge.count()));

  // Our own choice, so that libcurl's reading of the environment never decides.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (t->https && t->proxied) curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);

  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // A resumed session carries no verified chain, so every connection verifies afresh.
  curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // libcurl's own defaults would only find hashed names in a directory and ignore the
  // environment; the store is handed over whole. They must stay empty: libcurl loads them into
  // whatever store the connection's context holds, which is the client's shared one.
  curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr);
  if (t->https || t->tls_proxy) {
    t->trust_store = trust_store();
    if (t->trust_store == nullptr) return Fail("cannot create the certificate store");
    // Every new TLS connection, to the server or to the proxy, gets the client's one parsed
    // store; handing it PEM instead would have OpenSSL parse the whole store for each handshake.
    if (curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &PrepareTlsContext) != CURLE_OK ||
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.get()) != CURLE_OK) {
      return Fail("the TLS library cannot share a certificate store");
    }
  }

  if (CURLMcode rc = curl_multi_add_handle(multi, e); rc != CURLM_OK) {
    return Fail(curl_multi_strerror(rc));
  }
  t->attached = true;
  return t;
}

void HttpTransfer::CaptureTls() {
  curl_tlssessioninfo* info = nullptr;
  if (!https || curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return;
  }
  tls = true;
  STACK_OF(X509)* chain = SSL_get0_verified_chain(static_cast<SSL*>(info->internals));
  if (chain != nullptr) verified_chain.reset(X509_chain_up_ref(chain));
}

std::vector<std::vector<std::string>> HttpTransfer::EncodedChains() const {
  std::vector<std::vector<std::string>> chains;
  if (!verified_chain) return chains;
  std::vector<std::string>& out = chains.emplace_back();
  for (int i = 0; i < sk_X509_num(verified_chain.get()); ++i) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(sk_X509_value(verified_chain.get(), i), &der);
    const OpenSslMemory<> owned(der);
    if (len > 0) out.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  }
  return chains;
}

size_t HttpTransfer::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t len = size * count;
  if (t->headers_done) return len;  // trailers, not kept
  t->header_bytes += len;
  if (t->header_bytes > kHeaderBlockLimit) {
    t->header_too_large = true;
    return 0;  // abandons the transfer
  }
  const std::string_view line = ascii::TrimRight(std::string_view(data, len), "\r\n");
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) response came before.
    size_t space = line.find(' ');
    t->status = 0;
    if (space != std::string_view::npos) {
      for (size_t i = space + 1; i < line.size() && i < space + 4 && ascii::IsDigit(line[i]); ++i) {
        t->status = t->status * 10 + (line[i] - '0');
      }
    }
    t->headers.clear();
  } else if (line.empty()) {
    if (t->status >= 200) {
      t->headers_done = true;
      t->CaptureTls();
      // A redirect's body is only read to free its connection; the limit holds from its first
      // byte, which may arrive in the same read as the headers.
      if (t->RedirectLocation()) t->body_limit.bytes = std::min(t->body_limit.bytes, kRedirectBodyLimit);
    }
  } else if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
    std::string& value = t->headers.back().value;  // a folded line continues the last header
    value += ' ';
    value += HeaderValue(line);
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    t->headers.push_back({std::string(line.substr(0, colon)), HeaderValue(line.substr(colon + 1))});
  }
  return len;
}

size_t HttpTransfer::OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t len = size * count;
  // Counted as decoded, so that a small compressed body cannot make the process hold more.
  if (t->body_received + len > t->body_limit.bytes) {
    t->body_too_large = true;
    return 0;  // abandons the transfer
  }
  t->body_received += len;
  t->body.append(data, len);
  return len;
}

std::optional<std::string> HttpTransfer::RedirectLocation() const {
  if (!IsRedirectStatus(status)) return std::nullopt;
  const auto location = FindHeader(headers, "Location");
  if (!location || location->empty()) return std::nullopt;
  return std::string(*location);
}

Error HttpTransfer::TooLargeError() const {
  return {label + ": response body " + LargerThan(body_limit), ErrorKind::kTooLarge};
}

Error HttpTransfer::Cause() const {
  const std::string detail = Detail(error, result);
  long os_errno = 0;
  char* ip = nullptr;
  long ip_port = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &ip_port);
  // The address connected to, an IPv6 one in brackets, else the host and port asked for.
  std::string address;
  if (ip != nullptr && *ip != '\0') {
    const bool v6 = std::strchr(ip, ':') != nullptr;
    address.append(v6 ? "[" : "").append(ip).append(v6 ? "]:" : ":").append(std::to_string(ip_port));
  } else {
    address.append(hostname).append(":").append(port.empty() ? (https ? "443" : "80") : port);
  }
  std::string proxy_prefix = proxied ? "proxyconnect tcp: " : "";
  if (header_too_large) return {std::string(kHeaderTooLarge), ErrorKind::kTooLarge};
  switch (result) {
    // libcurl 7.x reports a header line longer than it keeps as running out of memory, which
    // nothing else does before the headers are in.
    case CURLE_OUT_OF_MEMORY:
      return {std::string(kHeaderTooLarge), ErrorKind::kTooLarge};
    case CURLE_COULDNT_RESOLVE_HOST:
      return {"dial tcp: lookup " + hostname + ": could not resolve host", ErrorKind::kNotFound};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {"proxyconnect tcp: dial tcp: could not resolve proxy: " + detail, ErrorKind::kProxy};
    case CURLE_COULDNT_CONNECT: {
      const ErrorKind kind = proxied ? ErrorKind::kProxy : ErrorKind::kRefused;
      if (os_errno != 0) {
        return {proxy_prefix + "dial tcp " + address + ": connect: " + SystemReason(static_cast<int>(os_errno)), kind};
      }
      return {proxy_prefix + detail, kind};
    }
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = X509_V_OK;
      if (tls_proxy && !ReachedThroughProxy()) {
        curl_easy_getinfo(easy, CURLINFO_PROXY_SSL_VERIFYRESULT, &verify);
        // The proxy's certificate: the proxy is at fault, whatever its certificate's fault is.
        Error proxy_error = Prefixed("proxyconnect tcp: ", VerifyError(verify, proxy_hostname, *validity));
        return {std::move(proxy_error.message), ErrorKind::kProxy};
      }
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
      return VerifyError(verify, hostname, *validity);
    }
    case CURLE_SSL_CONNECT_ERROR:
      return {"tls: " + detail, ErrorKind::kProtocol};
    default:
      return {detail};
  }
}

bool HttpTransfer::ReachedThroughProxy() const {
  // Plain http goes to the proxy itself; https gets a tunnel once the proxy answers CONNECT.
  long connect_code = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  return https && connect_code != 0;
}

Error HttpTransfer::ReadingError() const {
  if (result == CURLE_PARTIAL_FILE) return {"unexpected EOF", ErrorKind::kProtocol};
  return {Detail(error, result)};
}

}  // namespace platform
