/*
 * Builds HTTP client options that name one CA file as trusted, and swaps the shared HTTP client
 * for a test's own until the scope ends.
 */
#include "testing/http_test_env.h"

namespace testing_support {

platform::HttpClientOptions TrustingOptions(const std::string& ca_file, platform::ProxyEnvironment proxy) {
  platform::HttpClientOptions options;
  options.proxy = std::move(proxy);
  options.trust_store.files = {ca_file};
  return options;
}

SharedClientOverride::SharedClientOverride(platform::HttpClientOptions options) {
  auto client = std::make_unique<platform::HttpClient>(std::move(options));
  // Taken before the move below empties `client`.
  client_ = client.get();
  previous_ = platform::ReplaceSharedHttpClientForTesting(std::move(client));
}

// Nested overrides must end in reverse order.
SharedClientOverride::~SharedClientOverride() {
  platform::ReplaceSharedHttpClientForTesting(std::move(previous_));
}

}  // namespace testing_support
