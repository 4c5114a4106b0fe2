// Replies of hostile servers for the tests of the client's bounds: a gzip bomb and bodies that
// never end, made as they are sent so that the test itself holds next to nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "testing/http_test_server.h"

namespace testing_support {

// A gzip-encoded body (Content-Encoding: gzip) that decodes to at least `decoded` zero bytes,
// about a thousandth of that on the wire. GzipBombSize gives the exact decoded size.
Reply GzipBomb(uint64_t decoded);
uint64_t GzipBombSize(uint64_t decoded);

// A body that begins with `prefix` and then repeats `piece` without end, pausing `interval`
// between two pieces (none: as fast as the connection takes them).
Reply EndlessBody(std::string prefix, std::string piece,
                  std::chrono::milliseconds interval = std::chrono::milliseconds(0));

}  // namespace testing_support
