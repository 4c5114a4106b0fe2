/*
 * Turns a host and port into socket addresses. Resolve answers a numeric address at once; for a
 * name it runs the lookup on a detached thread and waits for the result or the deadline, whichever
 * comes first. The two sides share only a PendingLookup, guarded by its mutex. SystemLookup is the
 * default lookup and may block as long as getaddrinfo does, which is why it is not run on the
 * caller's thread.
 */
#include "platform/net/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/base/text.h"

namespace platform {
namespace {

// Tries IPv4, then IPv6, and sets the family only once the text has parsed. inet_pton wants all
// four decimal parts and no brackets, so "127.1" and "[::1]" give nullopt. The copy supplies the
// terminating NUL that a string_view lacks.
std::optional<SocketAddress> NumericAddress(std::string_view host, uint16_t port) {
  const std::string text(host);
  SocketAddress address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    address.length = sizeof(sockaddr_in);
    return address;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    address.length = sizeof(sockaddr_in6);
    return address;
  }
  return std::nullopt;
}

// One lookup, shared by the caller and the thread that runs it: whichever lets go last frees it.
struct PendingLookup {
  std::mutex mu;
  std::condition_variable cv;
  // The wait tests this flag, so a result that comes before the caller starts waiting is not
  // missed and a spurious wake-up is not taken for one.
  bool done = false;
  Result<std::vector<SocketAddress>> result;
};

}  // namespace

// A family other than AF_INET is read as IPv6, so the address must have been filled in as one of
// the two.
std::string SocketAddress::Text() const {
  char text[INET6_ADDRSTRLEN] = {};
  std::string out;
  if (family() == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    out.append(text).append(":").append(std::to_string(ntohs(v4->sin_port)));
    return out;
  }
  // Appended piece by piece: GCC 12 at -O3 warns of an overlapping copy in "[" + text (-Wrestrict).
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
  inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  out.append("[").append(text).append("]:").append(std::to_string(ntohs(v6->sin6_port)));
  return out;
}

bool IsIpAddress(std::string_view host) { return NumericAddress(host, 0).has_value(); }

Result<std::vector<SocketAddress>> SystemLookup(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  const std::string lead = "dial tcp: lookup " + host + ": ";
  if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL) return Fail(lead + "could not resolve host");
  if (rc == EAI_SYSTEM) return Fail(lead + SystemReason(errno));
  if (rc != 0) return Fail(lead + ascii::LowerFirst(::gai_strerror(rc)));
  std::vector<SocketAddress> addresses;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // The length check keeps the copy below within the storage.
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    if (a->ai_family == AF_INET) {
      // getaddrinfo was given no service, so the port has to be filled in here, in network byte
      // order.
      reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
    } else {
      reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
    }
    addresses.push_back(address);
  }
  // A success therefore holds at least one address.
  if (addresses.empty()) return Fail(lead + "could not resolve host");
  return addresses;
}

Result<std::vector<SocketAddress>> Resolve(const Context& deadline, std::string_view host, uint16_t port,
                                           const Lookup& lookup) {
  // Comes before the deadline check, so a numeric address succeeds even when the deadline has
  // passed.
  if (std::optional<SocketAddress> address = NumericAddress(host, port)) return std::vector<SocketAddress>{*address};
  if (deadline.Expired()) return Fail(DeadlineExceeded());

  auto pending = std::make_shared<PendingLookup>();
  try {
    // The thread may outlive this call, so it owns copies of the name and the lookup and a share
    // of the pending state; a reference to an argument could dangle.
    std::thread([pending, lookup, name = std::string(host), port] {
      // Runs without the mutex. The caller must take it again to return from its wait, so a lookup
      // holding it would block the caller past the deadline.
      Result<std::vector<SocketAddress>> result = lookup(name, port);
      const std::lock_guard lock(pending->mu);
      pending->result = std::move(result);
      pending->done = true;
      pending->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return Fail("dial tcp: lookup " + std::string(host) + ": cannot start the lookup: " + SystemReason(e.code().value()));
  }
  // Declared after pending and so destroyed before it: the mutex is unlocked before this call
  // gives up its share of the state.
  std::unique_lock lock(pending->mu);
  const auto done = [&] { return pending->done; };
  if (const auto end = deadline.Deadline()) {
    // Returns the flag's value at the end of the wait, so a result that arrives just as the time
    // runs out still counts.
    if (!pending->cv.wait_until(lock, *end, done)) return Fail(DeadlineExceeded());
  } else {
    pending->cv.wait(lock, done);
  }
  return std::move(pending->result);
}

}  // namespace platform
