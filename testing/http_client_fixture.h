// A test fixture for the HTTP client: a test CA, its certificate file, a client that trusts it,
// and canned replies for the test servers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "platform/net/http_client.h"
#include "testing/http_test_env.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "testing/http_test_server.h"

namespace testing_support {

inline constexpr char kTestAgent[] = "test-agent/1.0";

class HttpClientFixture : public ::testing::Test {
 protected:
  HttpClientFixture() : ca_file_(dir_.Write("ca.pem", ca_.cert_pem())), client_(Options()) {}

  platform::HttpClientOptions Options(platform::ProxyEnvironment proxy = {}) const {
    return TrustingOptions(ca_file_, std::move(proxy));
  }
  HttpTestServer::Options Tls(LeafOptions leaf = {}) const { return {ca_.Issue(leaf), false}; }

  platform::Result<platform::HttpResponse> Get(std::string_view url,
                                               platform::HttpHeaders headers = {{"User-Agent", kTestAgent}},
                                               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return client_.Get(platform::Context::Background().WithTimeout(timeout), url, headers);
  }
  // The body of a GET, or the error of sending or reading it.
  std::string Fetch(std::string_view url, platform::HttpHeaders headers = {{"User-Agent", kTestAgent}}) {
    auto response = Get(url, std::move(headers));
    if (!response) return "error: " + response.error().message;
    auto body = response->ReadAll();
    return body ? *body : "read error: " + body.error().message;
  }

  TestCa ca_;
  TempDir dir_;
  std::string ca_file_;
  platform::HttpClient client_;
};

inline Reply StatusReply(int status) {
  Reply r;
  r.status = status;
  return r;
}

inline Reply OkReply(std::string body = "hello") {
  Reply r;
  r.body = std::move(body);
  return r;
}

inline Reply RedirectReply(int status, std::string location) {
  Reply r = StatusReply(status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

}  // namespace testing_support
