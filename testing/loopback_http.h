// Test support: plain HTTP/1.0 requests to servers the tests run on 127.0.0.1 (a monitoring
// engine's API, an exporter's metrics), and a port to give such a server.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// A port on 127.0.0.1 that nothing listens on just now; 0 when none could be had.
int FreeLoopbackPort();

struct HttpReply {
  int status = 0;
  std::string body;
};

// GET `target` from 127.0.0.1:`port` over HTTP/1.0, reading until the server closes the
// connection: at most 16 MiB, within `limit`. Nothing when there is no complete answer.
std::optional<HttpReply> GetLoopback(int port, std::string_view target,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace testing_support
