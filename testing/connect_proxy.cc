#include "testing/connect_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {
namespace {

// Copies bytes both ways until either side closes or the listener stops.
void Pipe(int a, int b, const TcpListener& listener) {
  char buf[16384];
  while (!listener.stopping()) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    int r = poll(fds, 2, 100);
    if (r < 0 && errno != EINTR) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !WriteAll(fds[1 - i].fd, buf, static_cast<size_t>(n))) return;
    }
  }
}

// "host:port", "[v6]:port" or "host" (default `fallback` port).
void SplitHostPort(const std::string& text, int fallback, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || text.find(']', colon) != std::string::npos) {
    host = text;
    port = fallback;
    return;
  }
  host = text.substr(0, colon);
  port = std::atoi(text.c_str() + colon + 1);
}

}  // namespace

ConnectProxy::ConnectProxy() : listener_(std::make_unique<TcpListener>()) {
  listener_->Start([this](int fd, int) { Serve(fd); });
}

ConnectProxy::~ConnectProxy() { listener_->Stop(); }

void ConnectProxy::Route(const std::string& host, int port) {
  std::lock_guard lock(mu_);
  routes_[host] = port;
}

std::string ConnectProxy::Url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mu_);
  return targets_;
}

int ConnectProxy::Upstream(const std::string& host, int port) const {
  {
    std::lock_guard lock(mu_);
    if (auto it = routes_.find(host); it != routes_.end()) return ConnectLoopback(it->second);
  }
  if (host == "127.0.0.1" || host == "localhost") return ConnectLoopback(port);
  return -1;
}

void ConnectProxy::Serve(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
  std::string line = head.substr(0, head.find("\r\n"));
  size_t sp1 = line.find(' ');
  size_t sp2 = line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  std::string method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  {
    std::lock_guard lock(mu_);
    targets_.push_back(target);
  }
  std::string host;
  int port = 0;
  if (method == "CONNECT") {
    SplitHostPort(target, 443, host, port);
  } else {
    // Absolute form: "http://host[:port]/path".
    size_t start = target.find("://");
    if (start == std::string::npos) return;
    start += 3;
    size_t end = target.find('/', start);
    SplitHostPort(target.substr(start, end - start), 80, host, port);
  }
  int upstream = Upstream(host, port);
  if (upstream < 0) {
    static const char kBadGateway[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    WriteAll(fd, kBadGateway, sizeof kBadGateway - 1);
    return;
  }
  bool ok;
  if (method == "CONNECT") {
    static const char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    ok = WriteAll(fd, kEstablished, sizeof kEstablished - 1) &&
         WriteAll(upstream, head.data() + head.find("\r\n\r\n") + 4, head.size() - head.find("\r\n\r\n") - 4);
  } else {
    // One request per connection, so that every forwarded request is seen and recorded.
    size_t end = head.find("\r\n\r\n");
    std::string forwarded = head.substr(0, end) + "\r\nConnection: close" + head.substr(end);
    ok = WriteAll(upstream, forwarded.data(), forwarded.size());
  }
  if (ok) Pipe(fd, upstream, *listener_);
  close(upstream);
}

}  // namespace testing_support
