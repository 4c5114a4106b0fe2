// Test support for HTTP clients: options that trust a test CA, and a stand-in for the
// process-wide client.
#pragma once

#include <memory>
#include <string>

#include "platform/net/http_client.h"
#include "testing/test_ca.h"

namespace testing_support {

// Client options that trust only `ca_file` and use the given proxy variables.
platform::HttpClientOptions TrustingOptions(const std::string& ca_file, platform::ProxyEnvironment proxy = {});

// Puts a client with `options` in place of the process-wide client for the life of the object.
class ThreadClientOverride {
 public:
  explicit ThreadClientOverride(platform::HttpClientOptions options);
  ~ThreadClientOverride();
  ThreadClientOverride(const ThreadClientOverride&) = delete;
  ThreadClientOverride& operator=(const ThreadClientOverride&) = delete;

  platform::HttpClient& client() { return *client_; }

 private:
  platform::HttpClient* client_;
  std::unique_ptr<platform::HttpClient> previous_;
};

}  // namespace testing_support
