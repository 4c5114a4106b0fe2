#include "platform/net/http_transfer.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstring>
#include <string_view>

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

// A header value without the blanks around it; a CR or LF that libcurl leaves inside the line
// goes too when only blanks follow it.
std::string HeaderValue(std::string_view text) {
  return std::string(ascii::TrimRight(ascii::Trim(text, " \t"), " \t\r\n"));
}

// libcurl's own text for a failed transfer: the error buffer, else the text of its code.
std::string Detail(const char* error, CURLcode result) {
  return ascii::LowerFirst(error[0] != '\0' ? error : curl_easy_strerror(result));
}

}  // namespace

HttpTransfer::~HttpTransfer() {
  if (attached) curl_multi_remove_handle(multi, easy);
  if (easy != nullptr) curl_easy_cleanup(easy);
  curl_slist_free_all(header_list);
}

void HttpTransfer::CaptureTls() {
  curl_tlssessioninfo* info = nullptr;
  if (!https || curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return;
  }
  tls = true;
  STACK_OF(X509)* chain = SSL_get0_verified_chain(static_cast<SSL*>(info->internals));
  if (chain == nullptr) return;
  std::vector<std::string>& out = chains.emplace_back();
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    unsigned char* der = nullptr;
    int len = i2d_X509(sk_X509_value(chain, i), &der);
    if (len <= 0) continue;
    out.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
  }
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
      for (size_t i = space + 1; i < line.size() && i < space + 4 && line[i] >= '0' && line[i] <= '9'; ++i) {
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
    t->headers.back().value += " " + HeaderValue(line);  // folded line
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
  for (const HttpHeader& h : headers) {
    if (ascii::EqualFold(h.name, "Location")) {
      if (h.value.empty()) return std::nullopt;
      return h.value;
    }
  }
  return std::nullopt;
}

std::string HttpTransfer::TooLargeError() const { return label + ": response body " + LargerThan(body_limit); }

std::string HttpTransfer::Cause() const {
  const std::string detail = Detail(error, result);
  long os_errno = 0;
  char* ip = nullptr;
  long ip_port = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &ip_port);
  std::string address = ip != nullptr && *ip != '\0'
                            ? (std::strchr(ip, ':') ? "[" + std::string(ip) + "]" : std::string(ip)) + ":" +
                                  std::to_string(ip_port)
                            : hostname + ":" + (port.empty() ? (https ? "443" : "80") : port);
  std::string proxy_prefix = proxied ? "proxyconnect tcp: " : "";
  if (header_too_large) return std::string(kHeaderTooLarge);
  switch (result) {
    // libcurl 7.x reports a header line longer than it keeps as running out of memory, which
    // nothing else does before the headers are in.
    case CURLE_OUT_OF_MEMORY:
      return std::string(kHeaderTooLarge);
    case CURLE_COULDNT_RESOLVE_HOST:
      return "dial tcp: lookup " + hostname + ": could not resolve host";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxyconnect tcp: dial tcp: could not resolve proxy: " + detail;
    case CURLE_COULDNT_CONNECT:
      if (os_errno != 0) {
        return proxy_prefix + "dial tcp " + address + ": connect: " + SystemReason(static_cast<int>(os_errno));
      }
      return proxy_prefix + detail;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = X509_V_OK;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
      return "tls: failed to verify certificate: " + VerifyReason(verify);
    }
    case CURLE_SSL_CONNECT_ERROR:
      return "tls: " + detail;
    default:
      return detail;
  }
}

std::string HttpTransfer::VerifyReason(long verify) const {
  switch (verify) {
    // The chain verified and libcurl's own host name check failed (it reports that as an
    // unspecified error), or OpenSSL's check did.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "x509: certificate is not valid for " + hostname;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "x509: certificate has expired or is not yet valid";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "x509: certificate signed by unknown authority";
    default:
      return "x509: " + std::string(X509_verify_cert_error_string(verify));
  }
}

std::string HttpTransfer::ReadingError() const {
  if (result == CURLE_PARTIAL_FILE) return "unexpected EOF";
  return Detail(error, result);
}

}  // namespace platform
