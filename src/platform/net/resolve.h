// Host names to socket addresses, within an operation's deadline even when the system's
// resolver never answers.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace platform {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  int family() const { return storage.ss_family; }
  // "127.0.0.1:443", "[::1]:443".
  std::string Text() const;
};

// What resolves a host name for a port: the system's resolver (getaddrinfo), or a stand-in in
// tests. It may take any time, or never return.
using Lookup = std::function<Result<std::vector<SocketAddress>>(const std::string& host, uint16_t port)>;

// The system's resolver: the addresses in the order the system prefers them. A name that does
// not exist fails with "dial tcp: lookup <host>: could not resolve host".
Result<std::vector<SocketAddress>> SystemLookup(const std::string& host, uint16_t port);

// The addresses of `host` (a host name, or an IPv4 or IPv6 address without brackets) for `port`.
// An address is taken as it is; a name is looked up by `lookup` on a thread of its own, which the
// call leaves behind when the deadline passes first (failing with exactly kDeadlineExceeded): the
// lookup then ends in its own time and frees what it holds.
Result<std::vector<SocketAddress>> Resolve(const Context& deadline, std::string_view host, uint16_t port,
                                           const Lookup& lookup = SystemLookup);

// The address form of `host` when it is an IPv4 or IPv6 address (without brackets).
bool IsIpAddress(std::string_view host);

}  // namespace platform
