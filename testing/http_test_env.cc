/*
 * Builds client options around one CA file, and swaps the thread's HTTP client for a scope,
 * restoring the previous one afterwards.
 */
#include "testing/http_test_env.h"

namespace testing_support {

platform::HttpClientOptions TrustingOptions(const std::string& ca_file, platform::ProxyEnvironment proxy) {
  platform::HttpClientOptions options;
  options.proxy = std::move(proxy);
  options.trust_store.files = {ca_file};
  return options;
}

ThreadClientOverride::ThreadClientOverride(platform::HttpClientOptions options) {
  auto client = std::make_unique<platform::HttpClient>(std::move(options));
  // The pointer is taken before the move below, which leaves `client` empty.
  client_ = client.get();
  previous_ = platform::ReplaceThreadHttpClientForTesting(std::move(client));
}

ThreadClientOverride::~ThreadClientOverride() {
  platform::ReplaceThreadHttpClientForTesting(std::move(previous_));
}

}  // namespace testing_support
