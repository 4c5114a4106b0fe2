// One request of the HTTP client's chains (http_client.h), for the client's own use: its set-up
// on libcurl, libcurl's callbacks that gather the status, the headers, the body and the verified
// chain of a transfer, within their bounds, and the translation of libcurl's and OpenSSL's errors
// into the client's error texts. Kept apart from the client, which chains, drives and reads
// transfers.
#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cert/openssl_ptr.h"
#include "platform/net/http_client.h"
#include "platform/net/verify_reason.h"

namespace platform {

// Frees a stack of certificates and drops the reference it holds to each.
void FreeCertificateStack(STACK_OF(X509)* certificates);

struct HttpTransfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  bool attached = false;
  bool https = false;
  bool proxied = false;
  bool tls_proxy = false;      // the proxy is reached over TLS
  std::string hostname;
  std::string port;
  std::string proxy_hostname;  // empty without a proxy

  int status = 0;
  HttpHeaders headers;
  bool headers_done = false;
  bool tls = false;
  // The verified chain of the connection, a reference to each certificate; null when nothing
  // was verified. Encoded only when asked for (EncodedChains).
  OpenSslPtr<STACK_OF(X509), FreeCertificateStack> verified_chain;
  // The store that the transfer's TLS connections verify against; null for plain http.
  X509_STORE* trust_store = nullptr;
  // The last certificate outside its validity period that a verification of the transfer's
  // connections met, for the error's reason. Shared with the TLS contexts libcurl makes for them,
  // which may outlive the transfer in libcurl's connection cache.
  std::shared_ptr<std::optional<ValidityFailure>> validity = std::make_shared<std::optional<ValidityFailure>>();
  size_t header_bytes = 0;
  bool header_too_large = false;  // the transfer was abandoned for it
  std::string body;
  size_t body_received = 0;      // decoded bytes, all pieces together
  ByteLimit body_limit;          // beyond it the transfer is abandoned
  bool body_too_large = false;
  std::string label;        // the "Get "<url>"" of errors about this response

  bool done = false;
  CURLcode result = CURLE_OK;
  char error[CURL_ERROR_SIZE] = {};

  // Sets up a GET for `url` with exactly `headers` (the client has applied the redirect rules)
  // through `proxy` ("" for none) and adds it to `multi`. `trust_store` gives the store that the
  // transfer's TLS connections, to the server or to the proxy, verify against; it is asked only
  // when one of them is TLS. A failure gives the cause alone, such as "unsupported protocol
  // scheme "ftp"".
  static Result<std::unique_ptr<HttpTransfer>> Start(CURLM* multi, const Url& url, const HttpHeaders& headers,
                                                     const std::string& proxy,
                                                     const std::function<X509_STORE*()>& trust_store);

  HttpTransfer() = default;
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;
  ~HttpTransfer();

  // CURLOPT_HEADERFUNCTION and CURLOPT_WRITEFUNCTION, with the transfer as their user data.
  // Either abandons the transfer (returns 0) once its bound is passed: the header block's
  // 256 KiB, or the body limit counted after decoding.
  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static size_t OnBody(char* data, size_t size, size_t count, void* user);

  // The verified chain as DER certificates, the server's own first: none, or one chain.
  std::vector<std::vector<std::string>> EncodedChains() const;

  // The Location of a final redirect response, when it has a non-empty one.
  std::optional<std::string> RedirectLocation() const;

  // The error of a body beyond its limit: "Get "<url>": response body larger than <limit>".
  Error TooLargeError() const;
  // The cause of a transfer that ended before its final headers, such as "dial tcp
  // 127.0.0.1:1: connect: connection refused" or "tls: failed to verify certificate: x509:
  // certificate signed by unknown authority".
  Error Cause() const;
  // The reading error of a body whose transfer failed, such as "unexpected EOF".
  Error ReadingError() const;

 private:
  // Takes the verified chain while the connection is still attached to the transfer: libcurl
  // forgets the TLS object once the transfer has ended.
  void CaptureTls();
  // Whether the request got past a TLS proxy to its origin: the proxy answered the CONNECT of an
  // https request. Otherwise a failed verification is the proxy's.
  bool ReachedThroughProxy() const;
};

}  // namespace platform
